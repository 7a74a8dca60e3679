# libarchive, for the ZIP packs, as one target that the batch library links:
# so the archive libraries come after it on every link line, in every build
# type. A target with MURALIX_STATIC_ARCHIVE set (the static muralix binary)
# gets libarchive's static library and the decompressors its ZIP reader
# calls, in that order; every other target the shared library. The static
# forms are used only where all of them are installed.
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
target_include_directories(muralix_archive INTERFACE ${LibArchive_INCLUDE_DIRS})
if(muralix_archive_static)
  set(MURALIX_ARCHIVE_IS_STATIC ON)
  add_library(muralix_archive_static INTERFACE)
  target_link_libraries(muralix_archive_static INTERFACE ${muralix_archive_static})
  target_link_libraries(muralix_archive INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:MURALIX_STATIC_ARCHIVE>>,muralix_archive_static,LibArchive::LibArchive>)
else()
  set(MURALIX_ARCHIVE_IS_STATIC OFF)
  target_link_libraries(muralix_archive INTERFACE LibArchive::LibArchive)
endif()
