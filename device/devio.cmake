# quenmar_device_io: the USB library binding, the device list and registry, device I/O, arrival notices and
# the page-function entries for devices and mouse settings.
add_library(quenmar_device_io STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/devices_handler.cpp ${CMAKE_CURRENT_SOURCE_DIR}/devices_handler.h
  ${CMAKE_CURRENT_SOURCE_DIR}/device_registry.cpp ${CMAKE_CURRENT_SOURCE_DIR}/device_registry.h
  ${CMAKE_CURRENT_SOURCE_DIR}/device_functions.cpp ${CMAKE_CURRENT_SOURCE_DIR}/device_functions.h
  ${CMAKE_CURRENT_SOURCE_DIR}/device_info.cpp ${CMAKE_CURRENT_SOURCE_DIR}/device_info.h
  ${CMAKE_CURRENT_SOURCE_DIR}/device_arrival_monitor.cpp ${CMAKE_CURRENT_SOURCE_DIR}/device_arrival_monitor.h
  ${CMAKE_CURRENT_SOURCE_DIR}/device_page_functions.cpp ${CMAKE_CURRENT_SOURCE_DIR}/device_page_functions.h
  ${CMAKE_CURRENT_SOURCE_DIR}/device_page_texts.h
)
target_include_directories(quenmar_device_io PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quenmar_device_io PUBLIC quenmar_core quenmar_platform Qt5::Core PRIVATE PkgConfig::UDEV)
