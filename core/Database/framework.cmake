# The SQLite layer and the sound database run on Poco Data and its SQLite connector, over the system's
# SQLite (whose own interface traces statements in the tests and is measured against in the benchmark).
find_package(Poco REQUIRED COMPONENTS Data DataSQLite)
find_package(SQLite3 REQUIRED)
target_link_libraries(${ZELM_LAYER} PUBLIC Poco::Data Poco::DataSQLite SQLite::SQLite3)
