# The firmware build: every subsystem compiled for the PE/COFF target and
# linked by lld-link into EFI applications (subsystem 10) without imports.
add_compile_options(-Os -Wall -Wextra -Werror)

set(all_sources ${PROJECT_SOURCE_DIR}/runtime/efi_crt.cpp)
foreach(subsystem ${MG_SUBSYSTEMS})
  mg_sources(sources ${subsystem})
  list(APPEND all_sources ${sources})
endforeach()

# Links the objects of `target` into build/efi/<name>.efi, an EFI application
# unless a subsystem (such as efi_boot_service_driver) follows the entry.
function(mg_efi_image name target entry)
  set(subsystem efi_application)
  if(ARGC GREATER 3)
    set(subsystem ${ARGV3})
  endif()
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${name}.efi
    COMMAND lld-link /subsystem:${subsystem} /entry:${entry} /nodefaultlib /machine:x64
            /out:${CMAKE_BINARY_DIR}/${name}.efi $<TARGET_OBJECTS:${target}>
    DEPENDS $<TARGET_OBJECTS:${target}>
    COMMAND_EXPAND_LISTS
    COMMENT "Linking ${name}.efi")
  add_custom_target(${name} ALL DEPENDS ${CMAKE_BINARY_DIR}/${name}.efi)
endfunction()

add_library(marrowgate_objects OBJECT ${all_sources})
target_include_directories(marrowgate_objects PRIVATE ${PROJECT_SOURCE_DIR})
mg_efi_image(marrowgate marrowgate_objects EfiMain)

if(EXISTS ${PROJECT_SOURCE_DIR}/tests/firmware/CMakeLists.txt)
  add_subdirectory(tests/firmware)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/tests/csm/CMakeLists.txt)
  add_subdirectory(tests/csm)
endif()
