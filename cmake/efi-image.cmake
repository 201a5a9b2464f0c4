# The firmware build: every subsystem compiled for the PE/COFF target and
# linked by lld-link into EFI images without imports.

# Every image is built and linked with these, and only these, flags.
# Size first: -Oz with link-time optimisation across the whole image, no
# switch jump tables (a table per instantiated switch costs more than the
# compares), unreferenced and identical functions dropped by the linker,
# and instruction sequences repeated across functions made calls to one copy
# by the code generator's outliner.
# Sections stay page-aligned in memory for the firmware's image protection;
# in the file they are aligned to 32 bytes only. /Brepro puts a hash of the
# contents where the link time would go, and no build path is kept, so the
# same sources always give the same bytes.
set(MG_EFI_COMPILE_FLAGS -Oz -flto -fno-jump-tables -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
set(MG_EFI_LINK_FLAGS /nodefaultlib /machine:x64 /opt:ref /opt:icf /filealign:32 /Brepro
                      /mllvm:-enable-machine-outliner)

add_compile_options(${MG_EFI_COMPILE_FLAGS} -Wall -Wextra -Werror)

set(all_sources ${PROJECT_SOURCE_DIR}/runtime/efi_crt.cpp)
foreach(subsystem ${MG_SUBSYSTEMS})
  mg_sources(sources ${subsystem})
  list(APPEND all_sources ${sources})
endforeach()

# Links the objects of `target` into build/efi/<name>.efi, with its linker
# map (sections, symbols and their sizes) beside it as <name>.map.
# SUBSYSTEM names another image kind than an EFI application (such as
# efi_boot_service_driver); ALSO_OBJECTS_OF names further object libraries
# linked into the same image.
function(mg_efi_image name target entry)
  cmake_parse_arguments(PARSE_ARGV 3 image "" "SUBSYSTEM" "ALSO_OBJECTS_OF")
  if(NOT image_SUBSYSTEM)
    set(image_SUBSYSTEM efi_application)
  endif()
  set(objects $<TARGET_OBJECTS:${target}>)
  foreach(other ${image_ALSO_OBJECTS_OF})
    list(APPEND objects $<TARGET_OBJECTS:${other}>)
  endforeach()
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${name}.efi
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${name}.map
    COMMAND lld-link /subsystem:${image_SUBSYSTEM} /entry:${entry} ${MG_EFI_LINK_FLAGS}
            /lldmap:${CMAKE_BINARY_DIR}/${name}.map /out:${CMAKE_BINARY_DIR}/${name}.efi ${objects}
    DEPENDS ${objects}
    COMMAND_EXPAND_LISTS
    COMMENT "Linking ${name}.efi")
  add_custom_target(${name} ALL DEPENDS ${CMAKE_BINARY_DIR}/${name}.efi)
endfunction()

add_library(marrowgate_objects OBJECT ${all_sources})
target_include_directories(marrowgate_objects PRIVATE ${PROJECT_SOURCE_DIR})
mg_efi_image(marrowgate marrowgate_objects EfiMain)
# The same objects under another entry: the link keeps what each entry reaches.
mg_efi_image(bbslist marrowgate_objects BbsListMain)

add_subdirectory(tests/firmware)
add_subdirectory(tests/csm)
add_subdirectory(csm-firmware/floppy)
add_subdirectory(bench/firmware)
