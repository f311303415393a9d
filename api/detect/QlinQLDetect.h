#pragma once

// QlinQLDetect: tells a program which board family is installed, which PBX integration is
// configured and which phone set the boards emulate, without starting the system. It reads only
// the registry and the environment, so an installer or a third-party program can ask before
// any board is loaded.
//
// The function keeps its plain name (the system's stdcall decoration has no meaning here) and
// never throws.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QLINQLDETECT_API __attribute__((visibility("default")))

// Results of IntegrationDetect.
enum {
    QL_DETECT_FOUND = 0,            // the phone set was found
    QL_DETECT_NO_PBX = 1,           // no QLPCARGS, no matching switch, or no or an unknown "PBX Type"
    QL_DETECT_NO_CONFIGURATION = 2, // the configuration key cannot be opened
};

// Board families (FamilyType).
enum {
    QL_FAMILY_QUILLAN_PC = 1,
    QL_FAMILY_QUILLAN_2000 = 2,
    QL_FAMILY_KWX = 3,
};

// Integrations (IntegrationType) and phone sets (PhoneType) share their numbers: each
// integration emulates one phone set. 0 is unknown.
enum {
    QL_INTEGRATION_UNKNOWN = 0,
    QL_INTEGRATION_ATT = 1,
    QL_INTEGRATION_LUC8400 = 2,
    QL_INTEGRATION_ROLM = 3,
    QL_INTEGRATION_OPTISET = 4,
    QL_INTEGRATION_MITEL = 5,
    QL_INTEGRATION_NT_M1 = 6,
    QL_INTEGRATION_NEC = 7,
};

// Room for a text with its terminating zero; the texts are single-byte.
#define QL_INTEGRATION_TEXT_SIZE 52

// 168 bytes, filled in place; every text zero-terminated.
typedef struct QL_INTEGRATION_INFO {
    uint32_t FamilyType;
    char FamilyString[QL_INTEGRATION_TEXT_SIZE];
    uint32_t IntegrationType;
    char IntegrationString[QL_INTEGRATION_TEXT_SIZE];
    uint32_t PhoneType;
    char PhoneString[QL_INTEGRATION_TEXT_SIZE];
} QL_INTEGRATION_INFO;

QLINQLDETECT_API int IntegrationDetect(QL_INTEGRATION_INFO* info);

#ifdef __cplusplus
}
#endif
