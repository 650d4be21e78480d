# quenmar_device_data: the device data handler with its Driver maps, the key tables, the payload formatters and
# encoders, the setting writes, the page functions "WriteDevice" and "WriteRGBDevice", and firmware updates.
add_library(quenmar_device_data STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/configuration_source.h
  ${CMAKE_CURRENT_SOURCE_DIR}/payload_text.cpp ${CMAKE_CURRENT_SOURCE_DIR}/payload_text.h
  ${CMAKE_CURRENT_SOURCE_DIR}/key_tables.cpp ${CMAKE_CURRENT_SOURCE_DIR}/key_tables.h
  ${CMAKE_CURRENT_SOURCE_DIR}/driver_map.cpp ${CMAKE_CURRENT_SOURCE_DIR}/driver_map.h
  ${CMAKE_CURRENT_SOURCE_DIR}/key_payload.cpp ${CMAKE_CURRENT_SOURCE_DIR}/key_payload.h
  ${CMAKE_CURRENT_SOURCE_DIR}/device_data_handler.cpp ${CMAKE_CURRENT_SOURCE_DIR}/device_data_handler.h
  ${CMAKE_CURRENT_SOURCE_DIR}/key_function_encoders.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/setting_writes.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/write_device_call.cpp ${CMAKE_CURRENT_SOURCE_DIR}/write_device_call.h
  ${CMAKE_CURRENT_SOURCE_DIR}/rgb_lighting.cpp ${CMAKE_CURRENT_SOURCE_DIR}/rgb_lighting.h
  ${CMAKE_CURRENT_SOURCE_DIR}/firmware_image.cpp ${CMAKE_CURRENT_SOURCE_DIR}/firmware_image.h
  ${CMAKE_CURRENT_SOURCE_DIR}/firmware_update.cpp ${CMAKE_CURRENT_SOURCE_DIR}/firmware_update.h
)
target_include_directories(quenmar_device_data PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quenmar_device_data PUBLIC quenmar_core quenmar_device_io quenmar_drive_resources
  pugixml::pugixml Qt5::Core)
