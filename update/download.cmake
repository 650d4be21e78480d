# Downloads: the resumable downloader with its page functions, and the updater argument lists (the page's
# client update and the update check).
target_sources(quenmar_update PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/download_texts.h
  ${CMAKE_CURRENT_LIST_DIR}/download_claims.cpp ${CMAKE_CURRENT_LIST_DIR}/download_claims.h
  ${CMAKE_CURRENT_LIST_DIR}/commonfiledownloader.cpp ${CMAKE_CURRENT_LIST_DIR}/commonfiledownloader.h
  ${CMAKE_CURRENT_LIST_DIR}/content_range.cpp ${CMAKE_CURRENT_LIST_DIR}/content_range.h
  ${CMAKE_CURRENT_LIST_DIR}/download_page_functions.cpp ${CMAKE_CURRENT_LIST_DIR}/download_page_functions.h
  ${CMAKE_CURRENT_LIST_DIR}/updater_command_line.cpp ${CMAKE_CURRENT_LIST_DIR}/updater_command_line.h
)
