# Sanitizers apply to every target of the build, including test and helper programs.
if(VR_SANITIZE)
  string(REPLACE "," ";" _vr_san_list "${VR_SANITIZE}")
  set(_vr_san_flags -fno-omit-frame-pointer)
  foreach(s IN LISTS _vr_san_list)
    list(APPEND _vr_san_flags -fsanitize=${s})
  endforeach()
  if("undefined" IN_LIST _vr_san_list)
    list(APPEND _vr_san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_vr_san_flags})
  add_link_options(${_vr_san_flags})
  add_compile_definitions(VR_SANITIZED=1)
endif()

# Fuzz builds instrument all of the project's code for coverage; the fuzz targets
# themselves add the libFuzzer driver.
if(VR_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
