// The shared schemas declaration by declaration: object path, result code, file info, modulation
// source, undo status, descriptor remapping, values and descriptors, object info and sound-database
// records.

#include "SchemaShape.h"

using SchemaTest::ExpectFileShape;

// Five small files, one string per message or enum. Nested declarations are written with the outer
// name and a dot, as in FileInfo.Version.
TEST(SharedSchemasShape, SmallSharedFiles)
{
    // id and path are the two members of a single oneof, numbered 1 and 2, so setting one clears
    // the other.
    ExpectFileShape("API/Message/ObjectPath.proto",
                    {"ObjectPath { oneof object_path_type { int64 id = 1; string path = 2 } }"});
    // QueryResult numbers its nine results 0 to 8 without gaps. RESULT_OK is the zero value, which
    // an unset result field reports.
    ExpectFileShape(
        "API/Message/QueryResult.proto",
        {"enum QueryResult { RESULT_OK = 0; RESULT_NO_OBJECT = 1; RESULT_NOT_IMPLEMENTED = 2; "
         "RESULT_FILE_IO_ERROR = 3; RESULT_FILE_VERSION_ERROR = 4; RESULT_FILE_CONTENT_ERROR = 5; "
         "RESULT_MEMORY_ERROR = 6; RESULT_GENERIC_FAILURE = 7; RESULT_WRONG_PARAMETER = 8 }"});
    // All five UndoStatus fields are scalars numbered 1 to 5, with no sub-messages or lists.
    ExpectFileShape("API/Message/UndoStatus.proto",
                    {"UndoStatus { bool can_undo = 1; bool can_redo = 2; string undo_description = 3; "
                     "string redo_description = 4; bool is_dirty = 5 }"});
    // PayloadInfo comes before FileInfo, which holds it as a repeated field. The Version enum has
    // only the initial 0 and the current 1.
    ExpectFileShape("Storage/FileInfo.proto",
                    {
                        "PayloadInfo { string type = 1; int32 version = 2; int32 num_items = 3 }",
                        "FileInfo { int32 zelm_file_version = 1; repeated PayloadInfo payload_info = 2 }",
                        "enum FileInfo.Version { ZELM_FILE_FORMAT_INITIAL_VERSION = 0; "
                        "ZELM_FILE_FORMAT_CURRENT_VERSION = 1 }",
                    });
    // The remapping message uses ParameterDescriptor and Value from other files, and its two
    // nested types follow it as separate entries. TRANSFORM_LINEAR is the zero value.
    ExpectFileShape(
        "API/Client/ParameterDescriptorRemapping.proto",
        {
            "ParameterDescriptorRemapping { string remap_from_descriptor_name = 1; "
            "ParameterDescriptor remap_to_descriptor = 2; "
            "ParameterDescriptorRemapping.TransformType transform_type = 3; "
            "repeated ParameterDescriptorRemapping.TransformValue transform_table = 4 }",
            "ParameterDescriptorRemapping.TransformValue { Value from = 1; Value to = 2 }",
            "enum ParameterDescriptorRemapping.TransformType { TRANSFORM_LINEAR = 0; TRANSFORM_TABLE = 1 }",
        });
}

// The Type enum mixes single anchors with FIRST/LAST bounds of numeric ranges, while the type
// field itself is declared int32, so numbers between the bounds carry no names. For example,
// UNIPOLAR_CC1 = 1 to UNIPOLAR_CC119 = 119 and BIPOLAR_CC1 = 128 to BIPOLAR_CC119 = 246 each span
// 119 numbers, and PERFORMANCE_MODULATOR_FIRST = 1000 to LAST = 9999 spans 9000.
TEST(SharedSchemasShape, ModulationSourceNamesAnchorsAndRangeBounds)
{
    // Adjacent literals concatenate, so a break between "BIPOLAR_CC1 = " and "128; " still reads
    // BIPOLAR_CC1 = 128 in the expected text.
    ExpectFileShape(
        "SubRate/Modulation/ModulationSource.proto",
        {
            "ModulationSource { int32 type = 1; int32 output_index = 2 }",
            "enum ModulationSource.Type { OFF = 0; UNIPOLAR_CC1 = 1; UNIPOLAR_CC119 = 119; BIPOLAR_CC1 = "
            "128; "
            "BIPOLAR_CC119 = 246; PITCH_BEND = 258; AFTERTOUCH = 259; POLY_AFTERTOUCH = 260; GATE = 261; "
            "GATE_PLUS_DAMPER = 262; NOTE_ON_TRIGGER = 263; NOTE_ON_TRIGGER_PLUS_DAMPER = 264; TEMPO = 265; "
            "NOTE_NUMBER = 266; VELOCITY = 267; VELOCITY_EXP = 268; RELEASE_VELOCITY = 269; POLY_LEGATO = "
            "270; "
            "PITCH_BEND_PLUS = 271; PITCH_BEND_MINUS = 272; RANDOM_1_UNIPOLAR = 273; RANDOM_2_UNIPOLAR = "
            "274; "
            "RANDOM_3_BIPOLAR = 275; RANDOM_4_BIPOLAR = 276; CONSTANT_MAX = 277; PERFORMANCE_NOTE_COUNT = "
            "300; "
            "PERFORMANCE_VOICE_COUNT = 301; CHANNEL_NOTE_COUNT = 310; CHANNEL_VOICE_COUNT = 311; "
            "PATCH_VOICE_COUNT = 312; PERFORMANCE_VECTOR_EG = 313; PERFORMANCE_ORBIK_PHYSICS = 314; "
            "PERFORMANCE_ORBIK_PHYSICS_UNIPOLAR_OUTPUTS = 315; PERFORMANCE_MACRO_ASSIGNABLE_FIRST = 400; "
            "PERFORMANCE_MACRO_ASSIGNABLE_LAST = 499; PROGRAM_MACRO_ATTACK_TIME = 500; "
            "PROGRAM_MACRO_DECAY_TIME = 501; PROGRAM_MACRO_SUSTAIN_LEVEL = 502; PROGRAM_MACRO_RELEASE_TIME = "
            "503; "
            "PROGRAM_MACRO_FILTER_FREQUENCY = 504; PROGRAM_MACRO_FILTER_RESONANCE = 505; "
            "PROGRAM_MACRO_PITCH_LFO_AMOUNT = 506; PROGRAM_MACRO_PITCH_LFO_FREQUENCY = 507; "
            "PROGRAM_MACRO_ASSIGNABLE_FIRST = 600; PROGRAM_MACRO_ASSIGNABLE_LAST = 699; "
            "PROGRAM_SEQUENCER_START_TRIGGER = 700; PERFORMANCE_MODULATOR_FIRST = 1000; "
            "PERFORMANCE_MODULATOR_LAST = 9999; PROGRAM_MODULATOR_FIRST = 10000; PROGRAM_MODULATOR_LAST = "
            "14999; "
            "PROGRAM_STEP_SEQ_LANE_FIRST = 15000; PROGRAM_STEP_SEQ_LANE_LAST = 19999; "
            "PATCH_VOICE_MODULATOR_FIRST = 20000; PATCH_VOICE_MODULATOR_LAST = 29999; "
            "PATCH_COMMON_MODULATOR_FIRST = 30000; PATCH_COMMON_MODULATOR_LAST = 39999; VOICE_MODEL_FIRST = "
            "40000; "
            "VOICE_MODEL_LAST = 49999 }",
        });
}

// Value, ControlTaper and ParameterDescriptor, where each file uses the types of the one before.
TEST(SharedSchemasShape, ParameterRecords)
{
    // Every member, null_value included, sits in the value_type oneof. The two integer members are
    // sint types, so negative numbers are zigzag-encoded.
    ExpectFileShape(
        "Parameter/Value.proto",
        {"Value { oneof value_type { int32 null_value = 1; sint32 int_value = 2; sint64 int_64_value = 3; "
         "float float_value = 4; string string_value = 5; bytes uuid_value = 6 } }"});
    // quantization = 11 sits outside the taper_type oneof, whose only member is piecewise_linear =
    // 1; the expected text has no fields 2 to 10.
    ExpectFileShape(
        "Parameter/ControlTaper.proto",
        {
            "PiecewiseLinearControlTaper { repeated PiecewiseLinearControlTaper.BreakPoint break_point = 1 }",
            "PiecewiseLinearControlTaper.BreakPoint { float control_position = 1; Value value = 2; "
            "float detent = 3 }",
            "ControlTaper { oneof taper_type { PiecewiseLinearControlTaper piecewise_linear = 1 }; "
            "repeated int32 quantization = 11 }",
        });
    // allow_undo = 10 is listed between can_modulate = 3 and min_value = 4, so declaration order
    // and field numbers differ here. The Type enum runs 0 to 8.
    ExpectFileShape(
        "Parameter/ParameterDescriptor.proto",
        {
            "ParameterDescriptor { string name = 1; ParameterDescriptor.Type type = 2; "
            "bool can_modulate = 3; bool allow_undo = 10; Value min_value = 4; Value max_value = 5; "
            "string unit_text = 6; int32 max_text_length = 7; ControlTaper control_taper = 8; "
            "repeated string value_group_name = 9 }",
            "enum ParameterDescriptor.Type { NUMERIC_INT = 0; NUMERIC_FLOAT = 1; STRING = 2; "
            "STRING_LIST = 3; TOGGLE = 4; DATABASE_SELECTOR = 5; OBJECT_ALIAS = 6; OBJECT_SELECTOR = 7; "
            "DATABASE_UUID_SELECTOR = 8 }",
        });
}

// ObjectInfo with its version enum, then the sound-database types and the record that joins them.
TEST(SharedSchemasShape, StoredObjectRecords)
{
    // ObjectInfo numbers its fields 1 to 30 without gaps. The three timestamps are fixed64, so any
    // of them that is written takes eight bytes. Version has only CURRENT_VERSION = 0.
    ExpectFileShape(
        "Storage/ObjectInfo.proto",
        {
            "ObjectInfo { bytes uuid = 1; string name = 2; string original_file_path = 3; repeated string "
            "genre = 4; "
            "repeated string instrument_main_category = 5; repeated string instrument_sub_category = 6; "
            "string author = 7; repeated string song_title = 8; repeated string song_artist = 9; "
            "fixed64 created_unix_time = 10; fixed64 last_modified_unix_time = 11; "
            "fixed64 last_accessed_unix_time = 12; uint32 total_play_second = 13; repeated string tag = 14; "
            "uint32 rating = 15; string collection_name = 16; uint32 index_in_collection = 17; "
            "uint32 pcm_memory_size = 18; uint32 system_memory_size = 19; uint32 color_ahsv = 20; "
            "string note = 21; repeated bytes reference_uuid = 22; bool is_in_program_bank = 23; "
            "uint32 bank_and_program = 24; string product = 25; repeated string additional_type = 26; "
            "bool write_protected = 27; uint32 product_version_major = 28; uint32 product_version_minor = "
            "29; "
            "uint32 product_version_patch = 30 }",
            "enum ObjectInfo.Version { CURRENT_VERSION = 0 }",
        });
    // Column runs 0 to 28 and DataType 0 to 19 without gaps. DATA_TYPE_UNKNOWN = 0 is what an
    // unset data type reads as.
    ExpectFileShape(
        "Database/SoundDatabase.proto",
        {
            "SoundDatabase.Instrument { string main_category = 1; string sub_category = 2 }",
            "SoundDatabase.Song { string title = 1; string artist = 2 }",
            "enum SoundDatabase.Column { COLUMN_ID = 0; COLUMN_UUID = 1; COLUMN_DATA_TYPE = 2; COLUMN_NAME = "
            "3; "
            "COLUMN_FILE_PATH = 4; COLUMN_REFERENCE_UUID = 5; COLUMN_GENRE = 6; "
            "COLUMN_INSTRUMENT_MAIN_CATEGORY = 7; "
            "COLUMN_INSTRUMENT_SUB_CATEGORY = 8; COLUMN_AUTHOR = 9; COLUMN_SONG_TITLE = 10; "
            "COLUMN_SONG_ARTIST = 11; "
            "COLUMN_CREATED_DATE_TIME = 12; COLUMN_LAST_MODIFIED_DATE_TIME = 13; "
            "COLUMN_LAST_ACCESSED_DATE_TIME = 14; "
            "COLUMN_TOTAL_PLAY_TIME = 15; COLUMN_TAG = 16; COLUMN_RATING = 17; COLUMN_COLLECTION_NAME = 18; "
            "COLUMN_INDEX_IN_COLLECTION = 19; COLUMN_PCM_MEMORY_SIZE = 20; COLUMN_SYSTEM_MEMORY_SIZE = 21; "
            "COLUMN_COLOR = 22; COLUMN_NOTE = 23; COLUMN_IS_IN_PROGRAM_BANK = 24; COLUMN_BANK_AND_PROGRAM = "
            "25; "
            "COLUMN_PRODUCT = 26; COLUMN_ADDITIONAL_TYPE = 27; COLUMN_WRITE_PROTECTED = 28 }",
            "enum SoundDatabase.DataType { DATA_TYPE_UNKNOWN = 0; DATA_TYPE_SAMPLE = 1; "
            "DATA_TYPE_MULTISAMPLE = 2; "
            "DATA_TYPE_MULTISAMPLE_SET = 3; DATA_TYPE_PROGRAM = 4; DATA_TYPE_PERFORMANCE = 5; "
            "DATA_TYPE_ARPEGGIO_PATTERN = 6; DATA_TYPE_PIANO_TYPE = 7; DATA_TYPE_SCALE = 8; "
            "DATA_TYPE_WAVE_SEQUENCER = 9; DATA_TYPE_STEP_SEQUENCER = 10; DATA_TYPE_CLASSIC_VECTOR_EG = 11; "
            "DATA_TYPE_EFFECT = 12; DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL = 13; "
            "DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE = 14; "
            "DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE = 15; "
            "DATA_TYPE_SOUND_LIST = 16; DATA_TYPE_MULTI_LANE_STEP_SEQUENCER = 17; DATA_TYPE_ORBIK_PHYSICS = "
            "18; "
            "DATA_TYPE_WAVE_TABLE = 19 }",
        });
    // Record comes from its own file and combines a DataType, an ObjectInfo and int64 row ids,
    // with reference_id repeated.
    ExpectFileShape(
        "Database/SoundDatabaseRecord.proto",
        {"SoundDatabase.Record { int64 id = 1; SoundDatabase.DataType data_type = 2; ObjectInfo info = 3; "
         "repeated int64 reference_id = 4 }"});
}
