# Sample banks: the bank metadata schema is compiled by flatc into the build tree at build time; the
# verifier and the readers need only FlatBuffers' headers.

find_program(ZELM_FLATC flatc REQUIRED)

set(ZELM_FLAT_OUT "${CMAKE_CURRENT_BINARY_DIR}/generated_flat")
set(ZELM_SAMPLE_BANK_SCHEMA "${CMAKE_CURRENT_SOURCE_DIR}/Sample/Format/SampleBank.fbs")
set(ZELM_SAMPLE_BANK_HEADER "${ZELM_FLAT_OUT}/Sample/Format/SampleBank_generated.h")

add_custom_command(
    OUTPUT "${ZELM_SAMPLE_BANK_HEADER}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${ZELM_FLAT_OUT}/Sample/Format"
    COMMAND "${ZELM_FLATC}" --cpp -o "${ZELM_FLAT_OUT}/Sample/Format" "${ZELM_SAMPLE_BANK_SCHEMA}"
    DEPENDS "${ZELM_SAMPLE_BANK_SCHEMA}"
    COMMENT "Generating the sample-bank metadata schema"
    VERBATIM)
add_custom_target(zelm_sample_bank_schema DEPENDS "${ZELM_SAMPLE_BANK_HEADER}")

add_dependencies(${ZELM_LAYER} zelm_sample_bank_schema)
target_sources(${ZELM_LAYER} PRIVATE "${ZELM_SAMPLE_BANK_HEADER}")
target_include_directories(${ZELM_LAYER} SYSTEM PUBLIC "${ZELM_FLAT_OUT}")
