# Compiler options shared by every target of the tree.
if(TINDRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # The programs and layers need no MinGW runtime DLL.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
endif()

# Warnings for our own targets (not for third-party sources built in the tree).
function(tindra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
endfunction()

# A drive layer the Linux program may load as root is loaded only when no one but its owner may
# change it: the file and the folder it is built in lose group and other write, whatever the umask.
function(tindra_loadable_layer target)
  if(NOT WIN32)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND chmod go-w $<TARGET_FILE:${target}> $<TARGET_FILE_DIR:${target}>
      VERBATIM)
  endif()
endfunction()
