# Every dependency is an installed Debian package (scripts/install-deps).

find_package(Threads REQUIRED)
find_package(Protobuf REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Poco REQUIRED COMPONENTS Foundation Net XML)
find_package(Boost 1.74 REQUIRED COMPONENTS thread)

# The toolkit's modules are compiled once, into one static library that the programs and tests share.
find_package(JUCE CONFIG REQUIRED)
include(ZelmJuce)
