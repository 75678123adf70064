# The front end carried inside the programs: the page files of this folder
# (every folder below it) and the catalog's tables module generated from the
# tables in core/i18n/, compiled into a table
# (orvisk_frontend/assets.hpp). Both shells include this file; the first
# defines the library, the second only links it.
include_guard(GLOBAL)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_fe_dir ${PROJECT_SOURCE_DIR}/frontend)
set(_fe_out ${PROJECT_BINARY_DIR}/frontend)
file(GLOB_RECURSE _fe_pages CONFIGURE_DEPENDS ${_fe_dir}/*.html ${_fe_dir}/*.css ${_fe_dir}/*.js)
# The catalog's tables (.tsv, keys.txt) are compiled into core/i18n/tables.js,
# not carried as they are; its modules (composed.js, words.js) are carried.
file(GLOB _fe_catalog CONFIGURE_DEPENDS ${_fe_dir}/core/i18n/*)

add_custom_command(
  OUTPUT ${_fe_out}/core/i18n/tables.js
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/gen_frontend_i18n.py
          --src ${_fe_dir}/core/i18n --out ${_fe_out}/core/i18n/tables.js
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_frontend_i18n.py ${PROJECT_SOURCE_DIR}/tools/gen_catalog.py ${_fe_catalog}
  COMMENT "Compiling the page catalog"
  VERBATIM)
add_custom_command(
  OUTPUT ${_fe_out}/include/orvisk_frontend/assets.hpp ${_fe_out}/assets.cpp
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/embed_frontend.py
          --header ${_fe_out}/include/orvisk_frontend/assets.hpp --source ${_fe_out}/assets.cpp
          --root ${_fe_dir} ${_fe_pages} core/i18n/tables.js=${_fe_out}/core/i18n/tables.js
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/embed_frontend.py ${_fe_pages} ${_fe_out}/core/i18n/tables.js
  COMMENT "Embedding the front end"
  VERBATIM)
add_library(orvisk_frontend STATIC ${_fe_out}/assets.cpp)
target_include_directories(orvisk_frontend PUBLIC ${_fe_out}/include)
