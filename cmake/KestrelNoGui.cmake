# The checks of a build without the window programs (KESTREL_GUI=OFF): the
# configure fails when anything would bring in Qt's Gui, Widgets, Charts or
# OpenGL, or the system's OpenGL or X11 libraries, so that what builds here
# also builds on a server that has none of their development packages.

set(KESTREL_GUI_LIBRARY_PATTERN "Qt6::(Gui|Widgets|Charts|OpenGL|OpenGLWidgets|PrintSupport)|^OpenGL::|^X11::|Qt6(Gui|Widgets|Charts|OpenGL)")

# Every target of ADir and of the directories below it, in AResult.
function(kestrel_targets_below ADir AResult)
  get_property(targets DIRECTORY ${ADir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${ADir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kestrel_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${AResult} ${targets} PARENT_SCOPE)
endfunction()

function(kestrel_refuse_gui_libraries)
  foreach(library Qt6::Gui Qt6::Widgets Qt6::Charts Qt6::OpenGL Qt6::OpenGLWidgets OpenGL::GL X11::X11)
    if(TARGET ${library})
      message(FATAL_ERROR "KESTREL_GUI=OFF: ${library} was found; the build without windows must not look for it")
    endif()
  endforeach()
  kestrel_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libraries ${target} ${property})
      if(NOT libraries)
        continue()
      endif()
      foreach(library IN LISTS libraries)
        if(library MATCHES "${KESTREL_GUI_LIBRARY_PATTERN}")
          message(FATAL_ERROR "KESTREL_GUI=OFF: ${target} links ${library}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
