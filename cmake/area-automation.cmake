# Time zones for the calendar: Howard Hinnant's date/tz over the system tzdata.
find_package(date REQUIRED)
target_link_libraries(app_lib PUBLIC date::date-tz)
