# -DSPJALL_SANITIZE="address;undefined" or "thread".
function(spjall_sanitize target)
  if(SPJALL_SANITIZE)
    string(REPLACE ";" "," _list "${SPJALL_SANITIZE}")
    target_compile_options(${target} PUBLIC -fsanitize=${_list} -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=${_list})
  endif()
endfunction()
