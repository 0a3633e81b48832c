# Warnings are errors for the project's own code.
add_library(vr_warnings INTERFACE)
target_compile_options(vr_warnings INTERFACE
  -Wall -Wextra -Werror -Wshadow -Wformat=2 -Wno-format-nonliteral
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
