# quenmar_application: the application object, the instance channel and the updater launch.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/resources/app.qrc PROPERTIES AUTORCC_OPTIONS "--no-compress")
add_library(quenmar_application_base OBJECT
  application.cpp application.h
  instance_protocol.cpp instance_protocol.h
  instance_window.cpp instance_window.h
  updater_launch.cpp updater_launch.h
  resources/app.qrc
)
target_link_libraries(quenmar_application_base PUBLIC quenmar_core quenmar_device_io Qt5::Widgets Qt5::Network PkgConfig::X11LIBS)

# The start-up steps that build the window and the device side.
add_library(quenmar_application STATIC application_start.cpp device_wiring.cpp device_wiring.h)
target_link_libraries(quenmar_application PUBLIC quenmar_application_base quenmar_window quenmar_cefclient quenmar_update quenmar_device_data quenmar_device_io)

add_executable(Quenmar main.cpp)
target_link_libraries(Quenmar PRIVATE quenmar_application)
