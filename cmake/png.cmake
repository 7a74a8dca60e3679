# libpng, for the image of the picture (--png), as one target that the png
# library links, with the same rule as libarchive (cmake/archive.cmake): a
# target with MURALIX_STATIC_ARCHIVE set (the static muralix binary) gets
# libpng's static library and zlib's, every other target the shared library.
# The static forms are used only where both are installed.
find_package(PNG REQUIRED)

set(muralix_png_static "")
foreach(lib png16 z)
  find_library(MURALIX_STATIC_${lib} NAMES lib${lib}.a)
  if(NOT MURALIX_STATIC_${lib})
    message(STATUS "lib${lib}.a not found: libpng is linked as a shared library")
    set(muralix_png_static "")
    break()
  endif()
  list(APPEND muralix_png_static ${MURALIX_STATIC_${lib}})
endforeach()

add_library(muralix_libpng INTERFACE)
target_include_directories(muralix_libpng INTERFACE ${PNG_INCLUDE_DIRS})
target_compile_definitions(muralix_libpng INTERFACE ${PNG_DEFINITIONS})
if(muralix_png_static)
  set(MURALIX_PNG_IS_STATIC ON)
  add_library(muralix_libpng_static INTERFACE)
  target_link_libraries(muralix_libpng_static INTERFACE ${muralix_png_static} m)
  target_link_libraries(muralix_libpng INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:MURALIX_STATIC_ARCHIVE>>,muralix_libpng_static,PNG::PNG>)
else()
  set(MURALIX_PNG_IS_STATIC OFF)
  target_link_libraries(muralix_libpng INTERFACE PNG::PNG)
endif()
