# OpenCV's parts from Debian's per-module packages (libopencv-<module>-dev), which
# install no CMake package file: railnum_opencv(<module>...) makes an imported target
# OpenCV::<module> for each from its library and the shared header folder.
function(railnum_opencv)
  find_path(RAILNUM_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  foreach(module IN LISTS ARGN)
    if(NOT TARGET OpenCV::${module})
      find_library(RAILNUM_OPENCV_${module} opencv_${module} REQUIRED)
      add_library(OpenCV::${module} UNKNOWN IMPORTED GLOBAL)
      set_target_properties(OpenCV::${module} PROPERTIES IMPORTED_LOCATION "${RAILNUM_OPENCV_${module}}"
                            INTERFACE_INCLUDE_DIRECTORIES "${RAILNUM_OPENCV_INCLUDE_DIR}")
    endif()
  endforeach()
endfunction()
