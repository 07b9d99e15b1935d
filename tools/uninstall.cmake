# Removes what "make install" put under $DESTDIR$PREFIX (the same places as the install
# rules in CMakeLists.txt).  cmake -DPREFIX=/usr/local -P tools/uninstall.cmake
if(NOT DEFINED PREFIX)
  set(PREFIX /usr/local)
endif()
set(root "$ENV{DESTDIR}${PREFIX}")
foreach(file bin/muraldoor bin/muralsetup share/man/man1/muraldoor.1 share/man/man1/muralsetup.1
             share/man/man5/muralboard.5)
  if(EXISTS "${root}/${file}" OR IS_SYMLINK "${root}/${file}")
    message(STATUS "Removing ${root}/${file}")
    file(REMOVE "${root}/${file}")
  endif()
endforeach()
foreach(folder share/muralboard share/doc/muralboard)
  if(EXISTS "${root}/${folder}")
    message(STATUS "Removing ${root}/${folder}")
    file(REMOVE_RECURSE "${root}/${folder}")
  endif()
endforeach()
