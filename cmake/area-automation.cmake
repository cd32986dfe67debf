# Time zones for the calendar: Howard Hinnant's date/tz over the system tzdata.
find_package(date REQUIRED)
target_link_libraries(app_lib PUBLIC date::date-tz)

# Unicode letters and digits of script identifiers: ICU's character database.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(app_lib PUBLIC PkgConfig::ICU_UC)
