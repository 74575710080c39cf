// Which of GTK's renderers draws the window. Its OpenGL renderer is the fast one on a graphics
// processor, but where there is none (a virtual machine, Xvfb, a remote session) Mesa draws it in
// software, and every frame of a window that barely changes costs several times what GTK's cairo
// renderer costs: there, cairo is chosen.
#pragma once

#include <string>

namespace quillplay::ui::desktop {

// Whether a graphics processor can be used for drawing: a DRM render node in driFolder that this
// user may open, or the proprietary NVIDIA driver's device.
bool HasGraphicsProcessor(const std::string& driFolder = "/dev/dri",
                          const std::string& nvidiaDevice = "/dev/nvidiactl");

// Before GTK starts: cairo where drawing would be in software, unless GSK_RENDERER says otherwise.
void ChooseRenderer();

}  // namespace quillplay::ui::desktop
