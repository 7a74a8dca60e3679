# libarchive, for the ZIP packs, as one target that every consumer links the
# same way: libarchive's static library followed by the decompressors its
# ZIP reader calls, where the static forms of all of them are installed (so
# a static muralix binary can be linked), else the shared library. Linked
# through the batch library, the archive libraries come after it on every
# link line, in every build type.
find_package(LibArchive REQUIRED)

set(muralix_archive_static "")
foreach(lib archive nettle lzma bz2 z zstd)
  find_library(MURALIX_STATIC_${lib} NAMES lib${lib}.a)
  if(NOT MURALIX_STATIC_${lib})
    message(STATUS "lib${lib}.a not found: libarchive is linked as a shared library")
    set(muralix_archive_static "")
    break()
  endif()
  list(APPEND muralix_archive_static ${MURALIX_STATIC_${lib}})
endforeach()

add_library(muralix_archive INTERFACE)
if(muralix_archive_static)
  set(MURALIX_ARCHIVE_IS_STATIC ON)
  target_include_directories(muralix_archive INTERFACE ${LibArchive_INCLUDE_DIRS})
  target_link_libraries(muralix_archive INTERFACE ${muralix_archive_static})
else()
  set(MURALIX_ARCHIVE_IS_STATIC OFF)
  target_link_libraries(muralix_archive INTERFACE LibArchive::LibArchive)
endif()
