# Cross build of the firmware image: clang for a bare x86-64 PE/COFF target.
# Linking is done by lld-link in the project's own rule, not by CMake.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_FLAGS_INIT
    "--target=x86_64-unknown-windows -ffreestanding -fno-exceptions -fno-rtti -fshort-wchar -mno-red-zone -fno-stack-protector -mno-stack-arg-probe")
set(MG_EFI ON CACHE BOOL "" FORCE)
# The Generic platform leaves out the compiler's dependency flags; without
# them Ninja would not rebuild objects after a header changes.
set(CMAKE_DEPFILE_FLAGS_CXX "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
