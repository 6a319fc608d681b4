// The Windows storage control interface the layer speaks: control codes, the request and answer
// structures of SCSI pass-through, the SCSI address query, the adapter property query and the
// CD/DVD class driver's exclusive access lock, written
// from the published documentation in their natural (unpacked) layout. On a 32-bit target the sizes
// are the published ones; a 64-bit build follows the wider pointers, as Windows x64 does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tindra::spti::nt {

// CTL_CODE(device type, function, method, access).
constexpr std::uint32_t controlCode(std::uint32_t deviceType, std::uint32_t function,
                                    std::uint32_t method, std::uint32_t access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

inline constexpr std::uint32_t FileDeviceCdRom = 0x02;         // IOCTL_CDROM_BASE
inline constexpr std::uint32_t FileDeviceController = 0x04;    // IOCTL_SCSI_BASE
inline constexpr std::uint32_t FileDeviceMassStorage = 0x2D;   // IOCTL_STORAGE_BASE
inline constexpr std::uint32_t MethodBuffered = 0;
inline constexpr std::uint32_t FileAnyAccess = 0;
inline constexpr std::uint32_t FileReadWriteAccess = 3;

inline constexpr std::uint32_t IoctlScsiPassThrough =
    controlCode(FileDeviceController, 0x401, MethodBuffered, FileReadWriteAccess);
inline constexpr std::uint32_t IoctlScsiPassThroughDirect =
    controlCode(FileDeviceController, 0x405, MethodBuffered, FileReadWriteAccess);
inline constexpr std::uint32_t IoctlScsiGetAddress =
    controlCode(FileDeviceController, 0x406, MethodBuffered, FileAnyAccess);
inline constexpr std::uint32_t IoctlStorageQueryProperty =
    controlCode(FileDeviceMassStorage, 0x500, MethodBuffered, FileAnyAccess);

inline constexpr std::uint32_t IoctlCdromExclusiveAccess =
    controlCode(FileDeviceCdRom, 0x17, MethodBuffered, FileReadWriteAccess);

static_assert(IoctlCdromExclusiveAccess == 0x2C05C);
static_assert(IoctlScsiPassThrough == 0x4D004);
static_assert(IoctlScsiPassThroughDirect == 0x4D014);
static_assert(IoctlScsiGetAddress == 0x41018);
static_assert(IoctlStorageQueryProperty == 0x2D1400);

// DataIn of a pass-through request.
inline constexpr std::uint8_t ScsiIoctlDataOut = 0;
inline constexpr std::uint8_t ScsiIoctlDataIn = 1;
inline constexpr std::uint8_t ScsiIoctlDataUnspecified = 2;

// The longest time-out a pass-through request accepts, in seconds (30 hours).
inline constexpr std::uint32_t MaxTimeOutValue = 108000;

// Win32 error codes the layer tells apart (GetLastError after a failed call).
inline constexpr std::uint32_t ErrorInvalidFunction = 1;
inline constexpr std::uint32_t ErrorFileNotFound = 2;
inline constexpr std::uint32_t ErrorAccessDenied = 5;
inline constexpr std::uint32_t ErrorNotSupported = 50;
inline constexpr std::uint32_t ErrorInvalidParameter = 87;
inline constexpr std::uint32_t ErrorSemTimeout = 121;   // the device did not finish in time
inline constexpr std::uint32_t ErrorIoDevice = 1117;
inline constexpr std::uint32_t ErrorTimeout = 1460;

struct SCSI_PASS_THROUGH {
    std::uint16_t Length;
    std::uint8_t ScsiStatus;
    std::uint8_t PathId;
    std::uint8_t TargetId;
    std::uint8_t Lun;
    std::uint8_t CdbLength;
    std::uint8_t SenseInfoLength;
    std::uint8_t DataIn;
    std::uint32_t DataTransferLength;
    std::uint32_t TimeOutValue;
    std::uintptr_t DataBufferOffset;  // from the start of this structure
    std::uint32_t SenseInfoOffset;    // from the start of this structure
    std::uint8_t Cdb[16];
};

struct SCSI_PASS_THROUGH_DIRECT {
    std::uint16_t Length;
    std::uint8_t ScsiStatus;
    std::uint8_t PathId;
    std::uint8_t TargetId;
    std::uint8_t Lun;
    std::uint8_t CdbLength;
    std::uint8_t SenseInfoLength;
    std::uint8_t DataIn;
    std::uint32_t DataTransferLength;
    std::uint32_t TimeOutValue;
    void* DataBuffer;
    std::uint32_t SenseInfoOffset;    // from the start of this structure
    std::uint8_t Cdb[16];
};

struct SCSI_ADDRESS {
    std::uint32_t Length;
    std::uint8_t PortNumber;
    std::uint8_t PathId;
    std::uint8_t TargetId;
    std::uint8_t Lun;
};

// STORAGE_PROPERTY_ID and STORAGE_QUERY_TYPE values used here.
inline constexpr std::uint32_t StorageAdapterProperty = 1;
inline constexpr std::uint32_t PropertyStandardQuery = 0;

struct STORAGE_PROPERTY_QUERY {
    std::uint32_t PropertyId;
    std::uint32_t QueryType;
    std::uint8_t AdditionalParameters[1];
};

struct STORAGE_ADAPTER_DESCRIPTOR {
    std::uint32_t Version;
    std::uint32_t Size;
    std::uint32_t MaximumTransferLength;
    std::uint32_t MaximumPhysicalPages;
    std::uint32_t AlignmentMask;
    std::uint8_t AdapterUsesPio;
    std::uint8_t AdapterScansDown;
    std::uint8_t CommandQueueing;
    std::uint8_t AcceleratedTransfer;
    std::uint8_t BusType;
    std::uint16_t BusMajorVersion;
    std::uint16_t BusMinorVersion;
    std::uint8_t SrbType;
    std::uint8_t AddressType;
};

// Bytes an adapter descriptor must hold for the fields the layer reads.
inline constexpr std::size_t AdapterDescriptorNeeded =
    offsetof(STORAGE_ADAPTER_DESCRIPTOR, AlignmentMask) + sizeof(std::uint32_t);

// The exclusive access lock of the CD/DVD class driver. The lock belongs to the handle that took it:
// requests through other handles are refused while it is held, and closing the handle drops it.
enum ExclusiveAccessRequestType : std::uint32_t {
    ExclusiveAccessQueryState = 0,
    ExclusiveAccessLockDevice = 1,
    ExclusiveAccessUnlockDevice = 2,
};

// Flags of a lock or unlock request.
inline constexpr std::uint32_t CdromLockIgnoreVolume = 0x1;       // lock even with a file system mounted
inline constexpr std::uint32_t CdromNoMediaNotifications = 0x2;   // no media removal/arrival notices

// Room for the NUL-terminated name of the lock's holder, the NUL included.
inline constexpr std::size_t CdromExclusiveCallerLength = 64;

struct CDROM_EXCLUSIVE_ACCESS {
    ExclusiveAccessRequestType RequestType;
    std::uint32_t Flags;
};

struct CDROM_EXCLUSIVE_LOCK {
    CDROM_EXCLUSIVE_ACCESS Access;
    std::uint8_t CallerName[CdromExclusiveCallerLength];
};

// The answer to a state query.
struct CDROM_EXCLUSIVE_LOCK_STATE {
    std::uint8_t LockState;  // nonzero while some handle holds the lock
    std::uint8_t CallerName[CdromExclusiveCallerLength];
};

static_assert(sizeof(CDROM_EXCLUSIVE_ACCESS) == 8);
static_assert(sizeof(CDROM_EXCLUSIVE_LOCK) == 72);
static_assert(offsetof(CDROM_EXCLUSIVE_LOCK, CallerName) == 8);
static_assert(sizeof(CDROM_EXCLUSIVE_LOCK_STATE) == 65);
static_assert(sizeof(SCSI_ADDRESS) == 8);
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12);
static_assert(sizeof(STORAGE_ADAPTER_DESCRIPTOR) == 32);
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, AlignmentMask) == 16);
static_assert(sizeof(void*) != 4 || sizeof(SCSI_PASS_THROUGH) == 44);
static_assert(sizeof(void*) != 4 || sizeof(SCSI_PASS_THROUGH_DIRECT) == 44);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12);
static_assert(sizeof(void*) != 4 || offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28);

}  // namespace tindra::spti::nt
