#pragma once

// The scalar types and handles of the telephony interfaces.
//
// Handles that a provider or the server makes from its own objects (HDRVLINE, HTAPICALL,
// HPROVIDER, owner windows) are pointer-sized; handles the server gives to client programs
// (HLINEAPP, HLINE, HCALL) are nonzero 32-bit values. Record fields are 32 bits wide whatever
// they hold; the parameters of events are pointer-sized.

#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uintptr_t DWORD_PTR;
typedef DWORD* LPDWORD;
typedef void* LPVOID;
typedef uint16_t WORD;

typedef char16_t WCHAR;
typedef const char16_t* LPCWSTR;
typedef char16_t* LPWSTR;
typedef const char* LPCSTR;
typedef char* LPSTR;

// An owner window: opaque, 0 for none.
typedef struct HWND__* HWND;
typedef void* HINSTANCE;

typedef uint32_t HLINEAPP;
typedef uint32_t HLINE;
typedef uint32_t HCALL;
typedef uint32_t HPHONEAPP;
typedef uint32_t HPHONE;
typedef HLINEAPP* LPHLINEAPP;
typedef HLINE* LPHLINE;
typedef HCALL* LPHCALL;

// The provider's and the server's own handles.
typedef struct HDRVLINE__* HDRVLINE;
typedef struct HDRVCALL__* HDRVCALL;
typedef struct HDRVPHONE__* HDRVPHONE;
typedef struct HDRVDIALOGINSTANCE__* HDRVDIALOGINSTANCE;
typedef struct HTAPILINE__* HTAPILINE;
typedef struct HTAPICALL__* HTAPICALL;
typedef struct HTAPIPHONE__* HTAPIPHONE;
typedef struct HTAPIDIALOGINSTANCE__* HTAPIDIALOGINSTANCE;
typedef struct HPROVIDER__* HPROVIDER;
typedef HDRVLINE* LPHDRVLINE;
typedef HDRVCALL* LPHDRVCALL;
typedef HDRVPHONE* LPHDRVPHONE;
typedef HTAPICALL* LPHTAPICALL;

// The server's asynchronous request id as the provider sees it.
typedef DWORD DRV_REQUESTID;

} // extern "C"
