# Warnings for our own targets; third-party code is never built with them.
function(quillplay_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Wconversion -Wsign-conversion
                                           -Wconversion-null)
  if(QUILLPLAY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
