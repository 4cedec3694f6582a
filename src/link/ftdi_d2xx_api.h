#pragma once
// The few parts of FTDI's D2XX interface (ftd2xx.dll) that the FTDI port kind calls, declared
// from the D2XX Programmer's Guide: every function returns an FT_STATUS (FT_OK, 0, on
// success), takes the device's FT_HANDLE first, and uses the Windows calling convention. The
// library is loaded at run time (ftdi_port_windows.cpp), so only the functions' types are
// needed here, no import library. Windows only: it uses the Win32 integer types.

#include <windows.h>

namespace valomer::link::d2xx {

using FT_HANDLE = void*;
using FT_STATUS = ULONG;

// The FT_STATUS values the program words (the guide's table; the rest are "other").
inline constexpr FT_STATUS kOk = 0;
inline constexpr FT_STATUS kInvalidHandle = 1;
inline constexpr FT_STATUS kDeviceNotFound = 2;
inline constexpr FT_STATUS kDeviceNotOpened = 3;
inline constexpr FT_STATUS kIoError = 4;
inline constexpr FT_STATUS kInsufficientResources = 5;
inline constexpr FT_STATUS kInvalidParameter = 6;
inline constexpr FT_STATUS kNotSupported = 17;

// FT_OpenEx's flag for a serial number given as a NUL-terminated string.
inline constexpr DWORD kOpenBySerialNumber = 1;
// FT_SetBitMode's modes.
inline constexpr UCHAR kModeReset = 0x00;
inline constexpr UCHAR kModeSyncBitBang = 0x04;
// FT_Purge's masks.
inline constexpr ULONG kPurgeRx = 1;
inline constexpr ULONG kPurgeTx = 2;

// FT_DEVICE: the chip's type, as FT_GetDeviceInfo and the device list give it.
inline constexpr ULONG kDevice2232H = 6;
inline constexpr ULONG kDevice4232H = 7;
inline constexpr ULONG kDevice232R = 5;
inline constexpr ULONG kDevice232H = 8;
inline constexpr ULONG kDeviceXSeries = 9;

// One entry of FT_GetDeviceInfoList.
struct DeviceListInfoNode {
  ULONG flags;  // bit 0: opened by a program; bit 1: on a high-speed port
  ULONG type;   // FT_DEVICE
  ULONG id;     // vendor ID << 16 | product ID
  DWORD locationId;
  char serialNumber[16];
  char description[64];
  FT_HANDLE handle;
};
inline constexpr ULONG kFlagOpened = 1;

using OpenEx = FT_STATUS(WINAPI*)(void* arg, DWORD flags, FT_HANDLE* handle);
using Close = FT_STATUS(WINAPI*)(FT_HANDLE handle);
using ResetDevice = FT_STATUS(WINAPI*)(FT_HANDLE handle);
using Purge = FT_STATUS(WINAPI*)(FT_HANDLE handle, ULONG mask);
using SetBitMode = FT_STATUS(WINAPI*)(FT_HANDLE handle, UCHAR mask, UCHAR mode);
using SetBaudRate = FT_STATUS(WINAPI*)(FT_HANDLE handle, ULONG baud);
using SetLatencyTimer = FT_STATUS(WINAPI*)(FT_HANDLE handle, UCHAR ms);
using SetTimeouts = FT_STATUS(WINAPI*)(FT_HANDLE handle, ULONG readMs, ULONG writeMs);
using Write = FT_STATUS(WINAPI*)(FT_HANDLE handle, void* buffer, DWORD bytes, DWORD* written);
using Read = FT_STATUS(WINAPI*)(FT_HANDLE handle, void* buffer, DWORD bytes, DWORD* read);
using GetQueueStatus = FT_STATUS(WINAPI*)(FT_HANDLE handle, DWORD* waiting);
using GetDeviceInfo = FT_STATUS(WINAPI*)(FT_HANDLE handle, ULONG* type, DWORD* id, char* serial,
                                         char* description, void* reserved);
using CreateDeviceInfoList = FT_STATUS(WINAPI*)(DWORD* devices);
using GetDeviceInfoList = FT_STATUS(WINAPI*)(DeviceListInfoNode* list, DWORD* devices);
// The UART's lines between records: RTS, DTR, break, and the modem status (its low byte the
// same bits as Windows' modem status word).
using Line = FT_STATUS(WINAPI*)(FT_HANDLE handle);
using GetModemStatus = FT_STATUS(WINAPI*)(FT_HANDLE handle, ULONG* status);

}  // namespace valomer::link::d2xx
