/*
 * Finds the CD/DVD devices by trying \\.\CdRom0 through \\.\CdRom31 and asks each for its SCSI
 * address and its adapter descriptor. The device list is then sorted by port, path, target and
 * LUN. Each distinct port key becomes one ASPI adapter, in ascending order, and targets are
 * numbered from 0 within each adapter. Each adapter takes the largest alignment mask and the
 * smallest nonzero transfer limit of its devices. maxTargets is the largest per-adapter count, and
 * never below its initial 8.
 */
#include "DeviceMap.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "NtStorage.h"
#include "PassThrough.h"

namespace tindra::spti {

namespace {

void readAddress(DeviceIo& io, DeviceHandle handle, SptiDevice& device) {
    nt::SCSI_ADDRESS address{};
    // The Length field is filled in before the call; only a full-sized answer marks the address as
    // known.
    address.Length = sizeof(address);
    std::uint32_t returned = 0;
    std::uint32_t error = 0;
    if (io.control(handle, nt::IoctlScsiGetAddress, nullptr, 0, &address, sizeof(address), returned,
                   error) &&
        returned >= sizeof(address)) {
        device.addressKnown = true;
        device.portNumber = address.PortNumber;
        device.pathId = address.PathId;
        device.targetId = address.TargetId;
        device.lun = address.Lun;
    }
}

void readAdapterDescriptor(DeviceIo& io, DeviceHandle handle, SptiDevice& device) {
    nt::STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = nt::StorageAdapterProperty;
    query.QueryType = nt::PropertyStandardQuery;
    nt::STORAGE_ADAPTER_DESCRIPTOR descriptor{};
    std::uint32_t returned = 0;
    std::uint32_t error = 0;
    if (io.control(handle, nt::IoctlStorageQueryProperty, &query, sizeof(query), &descriptor,
                   sizeof(descriptor), returned, error) &&
        returned >= nt::AdapterDescriptorNeeded) {
        device.alignmentMask = usableAlignmentMask(descriptor.AlignmentMask);
        device.maximumTransferLength = descriptor.MaximumTransferLength;
    }
}

std::uint32_t portKey(const SptiDevice& device, std::size_t index) {
    // Real port numbers fit in a uint8_t, so 256 + index never collides with one, and each device
    // with no known address gets an adapter of its own; e.g. ports 2, 2 and unknown (index 2) give
    // keys 2, 2 and 258.
    return device.addressKnown ? device.portNumber : 256 + static_cast<std::uint32_t>(index);
}

}  // namespace

DeviceMap discoverDevices(DeviceIo& io) {
    std::vector<SptiDevice> found;
    std::vector<std::uint32_t> ports;
    for (unsigned number = 0; number <= HighestCdRomNumber; ++number) {
        SptiDevice device;
        device.path = "\\\\.\\CdRom" + std::to_string(number);
        std::uint32_t error = 0;
        device.handle = io.open(device.path, DeviceAccess::ReadWrite, error);
        DeviceHandle query = device.handle;
        if (query == NoDevice) {
            // With read/write refused, a query-only handle still lets the address and descriptor
            // be read, so the device is listed with handle NoDevice.
            query = io.open(device.path, DeviceAccess::QueryOnly, error);
            if (query == NoDevice) continue;  // not there, or hidden from this user
        }
        readAddress(io, query, device);
        readAdapterDescriptor(io, query, device);
        // Only a separate query-only handle is closed; the read/write handle stays in the device.
        if (query != device.handle) io.close(query);
        ports.push_back(portKey(device, found.size()));
        found.push_back(std::move(device));
    }

    DeviceMap map;
    std::vector<std::uint32_t> distinct = ports;
    std::sort(distinct.begin(), distinct.end());
    // Sorted and deduplicated, so an adapter's number is the rank of its port key.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting indices keeps ports[] and found[] aligned; the order decides target numbers.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tuple(ports[a], found[a].pathId, found[a].targetId, found[a].lun) <
               std::tuple(ports[b], found[b].pathId, found[b].targetId, found[b].lun);
    });

    // At most 32 devices, so adapter numbers and target numbers stay far below 256.
    std::vector<unsigned> targetsOnAdapter(distinct.size(), 0);
    for (std::uint32_t port : distinct) {
        map.adapters.push_back(SptiAdapter{port, 0, 0});
    }
    for (std::size_t index : order) {
        SptiDevice& device = found[index];
        const auto adapter = static_cast<std::size_t>(
            std::lower_bound(distinct.begin(), distinct.end(), ports[index]) - distinct.begin());
        device.haId = static_cast<std::uint8_t>(adapter);
        // Post-increment: the first device of an adapter is target 0, the next target 1.
        device.target = static_cast<std::uint8_t>(targetsOnAdapter[adapter]++);
        SptiAdapter& entry = map.adapters[adapter];
        entry.alignmentMask = std::max(entry.alignmentMask, device.alignmentMask);
        // A zero limit means unknown: it is replaced by the first value and never replaces a known
        // one, e.g. 0, 65536, 131072 gives 65536.
        if (entry.maximumTransferLength == 0 ||
            (device.maximumTransferLength != 0 &&
             device.maximumTransferLength < entry.maximumTransferLength)) {
            entry.maximumTransferLength = device.maximumTransferLength;
        }
        map.devices.push_back(std::move(device));
    }
    for (unsigned count : targetsOnAdapter) {
        // Starts from 8, so eight or fewer devices per adapter keep 8, while ten devices on one
        // port give 10.
        map.maxTargets = static_cast<std::uint8_t>(std::max<unsigned>(map.maxTargets, count));
    }
    return map;
}

}  // namespace tindra::spti
