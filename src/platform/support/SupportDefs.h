// Basic types, status codes and type codes of the kit layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef int32 status_t;
typedef uint32 type_code;
typedef int32 thread_id;
typedef int32 team_id;
typedef int64 bigtime_t;

// Error codes. The values are those the program prints by name, so they are
// fixed: a general block from INT32_MIN and a storage block 0x6000 above it.
#define B_GENERAL_ERROR_BASE INT32_MIN
#define B_STORAGE_ERROR_BASE (B_GENERAL_ERROR_BASE + 0x6000)

enum : status_t {
    B_OK = 0,
    B_ERROR = -1,

    B_NO_MEMORY = B_GENERAL_ERROR_BASE + 0,
    B_IO_ERROR = B_GENERAL_ERROR_BASE + 1,
    B_PERMISSION_DENIED = B_GENERAL_ERROR_BASE + 2,
    B_BAD_INDEX = B_GENERAL_ERROR_BASE + 3,
    B_BAD_TYPE = B_GENERAL_ERROR_BASE + 4,
    B_BAD_VALUE = B_GENERAL_ERROR_BASE + 5,
    B_MISMATCHED_VALUES = B_GENERAL_ERROR_BASE + 6,
    B_NAME_NOT_FOUND = B_GENERAL_ERROR_BASE + 7,
    B_NAME_IN_USE = B_GENERAL_ERROR_BASE + 8,
    B_TIMED_OUT = B_GENERAL_ERROR_BASE + 9,
    B_INTERRUPTED = B_GENERAL_ERROR_BASE + 10,
    B_WOULD_BLOCK = B_GENERAL_ERROR_BASE + 11,
    B_CANCELED = B_GENERAL_ERROR_BASE + 12,
    B_NO_INIT = B_GENERAL_ERROR_BASE + 13,
    B_BUSY = B_GENERAL_ERROR_BASE + 14,
    B_NOT_ALLOWED = B_GENERAL_ERROR_BASE + 15,
    B_BAD_DATA = B_GENERAL_ERROR_BASE + 16,

    B_FILE_ERROR = B_STORAGE_ERROR_BASE + 0,
    B_FILE_EXISTS = B_STORAGE_ERROR_BASE + 2,
    B_ENTRY_NOT_FOUND = B_STORAGE_ERROR_BASE + 3,
    B_NAME_TOO_LONG = B_STORAGE_ERROR_BASE + 4,
    B_NOT_A_DIRECTORY = B_STORAGE_ERROR_BASE + 5,
    B_DIRECTORY_NOT_EMPTY = B_STORAGE_ERROR_BASE + 6,
    B_DEVICE_FULL = B_STORAGE_ERROR_BASE + 7,
    B_READ_ONLY_DEVICE = B_STORAGE_ERROR_BASE + 8,
    B_IS_A_DIRECTORY = B_STORAGE_ERROR_BASE + 9,
    B_NO_MORE_FDS = B_STORAGE_ERROR_BASE + 10,
    B_CROSS_DEVICE_LINK = B_STORAGE_ERROR_BASE + 11,
    B_LINK_LIMIT = B_STORAGE_ERROR_BASE + 12,
    B_BUSTED_PIPE = B_STORAGE_ERROR_BASE + 13,
    B_UNSUPPORTED = B_STORAGE_ERROR_BASE + 14,
    B_FILE_TOO_LARGE = B_STORAGE_ERROR_BASE + 16,
};
#define B_NOT_SUPPORTED B_UNSUPPORTED

// Type codes of typed data (attributes, message fields).
enum : type_code {
    B_ANY_TYPE = 'ANYT',
    B_STRING_TYPE = 'CSTR',
    B_MIME_STRING_TYPE = 'MIMS',
    B_INT32_TYPE = 'LONG',
    B_FLOAT_TYPE = 'FLOT',
    B_POINT_TYPE = 'BPNT',
    B_RECT_TYPE = 'RECT',
    B_REF_TYPE = 'RREF',
    B_RAW_TYPE = 'RAWT',
    B_MESSAGE_TYPE = 'MSGG',
};

// Message codes that the kits themselves send.
enum : uint32 {
    B_QUIT_REQUESTED = '_QRQ',
    B_SIMPLE_DATA = 'DATA',
    B_MODIFIERS_CHANGED = '_MCH',
};

// The nearest kit status for a C library errno value.
status_t status_from_errno(int error);
