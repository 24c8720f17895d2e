# Our own files build warnings-clean; JUCE's headers are system includes and stay out of it.
function(spjall_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
