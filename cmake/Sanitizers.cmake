# OXL_SANITIZE selects one sanitizer build for the whole tree: "", "address" (ASan + UBSan)
# or "thread" (TSan). Set by the presets.
set(OXL_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")

if(OXL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(OXL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT OXL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "OXL_SANITIZE must be empty, address or thread")
endif()

# The fuzz build instruments every library a fuzzer links, so coverage reaches into them.
if(OXL_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
