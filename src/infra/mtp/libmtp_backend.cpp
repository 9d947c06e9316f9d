/*
 * Serves the MTP interface through libmtp. The backend detects the raw devices afresh for each
 * listing or open, keys them by their USB position, and hands out a connection that owns the
 * opened device. Before an operation that can fail, the connection clears the library's error
 * stack, so that failure() reports only what that call left there. Lists and buffers that libmtp
 * allocates for a call are copied into the program's own types and freed here.
 */
#include "infra/mtp/libmtp_backend.hpp"

#include <libmtp.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "domain/message.hpp"

namespace varnwick {
namespace {

// The first call may come from any thread through detect() or from a device's own through open(),
// so call_once keeps the library from being initialised twice.
void init_once() {
    static std::once_flag once;
    std::call_once(once, [] { LIBMTP_Init(); });
}

// libmtp puts a storage's top objects under 0 or under 0xFFFFFFFF; both
// count as the top here, and 0 is what it takes back as "the top".
std::uint32_t parent_from_device(std::uint32_t parent) { return parent == 0 ? kMtpStorageTop : parent; }
std::uint32_t parent_to_device(std::uint32_t parent) { return parent == kMtpStorageTop ? 0 : parent; }

// Bus 1, device number 7 gives "usb:1:7". A device normally gets a new number when it is plugged
// in again, so an old key then no longer finds it.
std::string key_of(const LIBMTP_raw_device_t& raw) { return fmt::format("usb:{}:{}", raw.bus_location, raw.devnum); }

// Never empty: without a product or vendor name the ids are used, padded to four hex digits, so
// 0x12ab and 0x34 give "MTP device 12ab:0034".
std::string name_of(const LIBMTP_raw_device_t& raw) {
    const auto& e = raw.device_entry;
    if (e.product && *e.product) return e.product;
    if (e.vendor && *e.vendor) return e.vendor;
    return fmt::format("MTP device {:04x}:{:04x}", e.vendor_id, e.product_id);
}

// The raw devices attached now; frees them itself.
class RawDevices {
public:
    RawDevices() {
        init_once();
        // A bus without devices also answers with an error code and takes this branch; with a null
        // list begin() equals end(), so loops do nothing.
        if (LIBMTP_Detect_Raw_Devices(&list_, &count_) != LIBMTP_ERROR_NONE) {
            list_ = nullptr;
            count_ = 0;
        }
    }
    ~RawDevices() { std::free(list_); }
    RawDevices(const RawDevices&) = delete;
    RawDevices& operator=(const RawDevices&) = delete;

    LIBMTP_raw_device_t* begin() { return list_; }
    LIBMTP_raw_device_t* end() { return list_ ? list_ + count_ : nullptr; }

private:
    LIBMTP_raw_device_t* list_ = nullptr;
    int count_ = 0;
};

// Sole owner of an opened device, which the destructor releases; a copy would release it a second
// time. open() passes a non-null pointer only.
class LibmtpConnection final : public MtpConnection {
public:
    explicit LibmtpConnection(LIBMTP_mtpdevice_t* device) : d_(device) {}
    ~LibmtpConnection() override { LIBMTP_Release_Device(d_); }
    LibmtpConnection(const LibmtpConnection&) = delete;
    LibmtpConnection& operator=(const LibmtpConnection&) = delete;

    Result<std::vector<MtpStorage>> storages() override {
        LIBMTP_Clear_Errorstack(d_);
        if (LIBMTP_Get_Storage(d_, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0) return failure();
        std::vector<MtpStorage> out;
        for (auto* s = d_->storage; s; s = s->next) {
            out.push_back(MtpStorage{s->id, s->StorageDescription ? s->StorageDescription : "", s->MaxCapacity,
                                     s->FreeSpaceInBytes});
        }
        return out;
    }

    Result<std::vector<MtpObject>> children(std::uint32_t storage, std::uint32_t parent) override {
        LIBMTP_Clear_Errorstack(d_);
        LIBMTP_file_t* files = LIBMTP_Get_Files_And_Folders(
            d_, storage, parent == kMtpStorageTop ? LIBMTP_FILES_AND_FOLDERS_ROOT : parent);
        // A null list means an empty folder as well as a failed call; only the error stack,
        // cleared just before, tells them apart.
        if (!files && LIBMTP_Get_Errorstack(d_)) return failure();
        std::vector<MtpObject> out;
        while (files) {
            out.push_back(object_of(*files));
            LIBMTP_file_t* next = files->next;
            LIBMTP_destroy_file_t(files);
            files = next;
        }
        return out;
    }

    Result<MtpObject> object(std::uint32_t id) override {
        LIBMTP_Clear_Errorstack(d_);
        LIBMTP_file_t* file = LIBMTP_Get_Filemetadata(d_, id);
        if (!file) return Error(ErrorKind::NotFound, std::string());
        MtpObject o = object_of(*file);
        LIBMTP_destroy_file_t(file);
        return o;
    }

    Result<std::uint32_t> make_folder(std::uint32_t storage, std::uint32_t parent, const std::string& name) override {
        LIBMTP_Clear_Errorstack(d_);
        std::string copy = name;  // libmtp may rewrite it
        const std::uint32_t id = LIBMTP_Create_Folder(d_, copy.data(), parent_to_device(parent), storage);
        if (id == 0) return failure();
        return id;
    }

    Status remove(std::uint32_t id) override {
        LIBMTP_Clear_Errorstack(d_);
        if (LIBMTP_Delete_Object(d_, id) != 0) return failure();
        return {};
    }

    Status set_name(std::uint32_t id, const std::string& name) override {
        LIBMTP_Clear_Errorstack(d_);
        std::string copy = name;
        if (LIBMTP_Set_Object_Filename(d_, id, copy.data()) != 0) return failure();
        return {};
    }

    Status move(std::uint32_t id, std::uint32_t storage, std::uint32_t parent) override {
        if (!LIBMTP_Check_Capability(d_, LIBMTP_DEVICECAP_MoveObject))
            return Error(ErrorKind::Unsupported, msg("The device cannot move items between folders"));
        LIBMTP_Clear_Errorstack(d_);
        if (LIBMTP_Move_Object(d_, id, storage, parent_to_device(parent)) != 0) return failure();
        return {};
    }

    Result<std::uint32_t> send_file(std::uint32_t storage, std::uint32_t parent, const std::string& name,
                                    const std::string& local_path) override {
        LIBMTP_Clear_Errorstack(d_);
        LIBMTP_file_t* file = LIBMTP_new_file_t();
        // Destroying the record releases the name with free(), so it has to be a malloc copy, not
        // a pointer into the string.
        file->filename = strdup(name.c_str());
        file->filetype = LIBMTP_FILETYPE_UNKNOWN;
        file->parent_id = parent_to_device(parent);
        file->storage_id = storage;
        file->filesize = local_size(local_path);
        const int rc = LIBMTP_Send_File_From_File(d_, local_path.c_str(), file, nullptr, nullptr);
        // The library writes the new object's id into the record, so it is read before the record
        // is destroyed.
        const std::uint32_t id = file->item_id;
        LIBMTP_destroy_file_t(file);
        if (rc != 0) return failure();
        return id;
    }

    bool reads_parts() override { return LIBMTP_Check_Capability(d_, LIBMTP_DEVICECAP_GetPartialObject) != 0; }

    Result<std::size_t> read_part(std::uint32_t id, std::uint64_t offset, char* buffer, std::size_t length) override {
        LIBMTP_Clear_Errorstack(d_);
        unsigned char* data = nullptr;
        unsigned int size = 0;
        // The library counts in 32 bits: a request for 5 GiB asks for 4294967295 bytes and comes
        // back short, so a caller has to go on from the offset it has reached.
        const auto ask = static_cast<std::uint32_t>(std::min<std::size_t>(length, 0xFFFFFFFFu));
        if (LIBMTP_GetPartialObject(d_, id, offset, ask, &data, &size) != 0) {
            std::free(data);
            return failure();
        }
        // Bounded by the caller's buffer even if the device answers with more than was asked; with
        // no bytes the copy is skipped, as data may still be null.
        const std::size_t n = std::min<std::size_t>(size, length);
        if (n) std::memcpy(buffer, data, n);
        std::free(data);
        return n;
    }

    Status fetch_file(std::uint32_t id, const std::string& local_path) override {
        LIBMTP_Clear_Errorstack(d_);
        if (LIBMTP_Get_File_To_File(d_, id, local_path.c_str(), nullptr, nullptr) != 0) return failure();
        return {};
    }

private:
    static MtpObject object_of(const LIBMTP_file_t& f) {
        MtpObject o;
        o.id = f.item_id;
        o.parent = parent_from_device(f.parent_id);
        o.storage = f.storage_id;
        o.name = f.filename ? f.filename : "";
        o.is_folder = f.filetype == LIBMTP_FILETYPE_FOLDER;
        o.size = o.is_folder ? 0 : f.filesize;
        // A time of 0 is taken as unknown, so the field stays empty rather than saying 1970.
        if (f.modificationdate > 0) o.modified = static_cast<std::int64_t>(f.modificationdate);
        return o;
    }

    static std::uint64_t local_size(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return 0;
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        return size < 0 ? 0 : static_cast<std::uint64_t>(size);
    }

    // The device's last complaint as an error value.
    Error failure() {
        ErrorKind kind = ErrorKind::Other;
        std::string text = "MTP";
        // Walks the whole stack, and the last code with a kind of its own and the last text win
        // separately: a full-storage entry followed by a general one gives StorageFull with the
        // second entry's text. An empty stack leaves Other and "MTP".
        for (LIBMTP_error_t* e = LIBMTP_Get_Errorstack(d_); e; e = e->next) {
            switch (e->errornumber) {
                case LIBMTP_ERROR_STORAGE_FULL:
                    kind = ErrorKind::StorageFull;
                    break;
                case LIBMTP_ERROR_NO_DEVICE_ATTACHED:
                case LIBMTP_ERROR_USB_LAYER:
                    kind = ErrorKind::NotConnected;
                    break;
                case LIBMTP_ERROR_CANCELLED:
                    kind = ErrorKind::Interrupted;
                    break;
                default:
                    break;
            }
            if (e->error_text) text = fmt::format("MTP: {}", e->error_text);
        }
        LIBMTP_Clear_Errorstack(d_);
        return Error(kind, std::move(text));
    }

    LIBMTP_mtpdevice_t* d_;
};

class LibmtpBackend final : public MtpBackend {
public:
    std::vector<MtpRawDevice> detect() override {
        std::vector<MtpRawDevice> out;
        RawDevices raw;
        for (auto& r : raw) out.push_back(MtpRawDevice{key_of(r), name_of(r)});
        return out;
    }

    Result<std::unique_ptr<MtpConnection>> open(const std::string& key) override {
        // The library opens a raw entry, not a key, so the devices are detected again and matched
        // by key.
        RawDevices raw;
        for (auto& r : raw) {
            if (key_of(r) != key) continue;
            // Uncached opening skips reading the device's whole object tree, and listing single
            // folders with LIBMTP_Get_Files_And_Folders depends on it.
            LIBMTP_mtpdevice_t* device = LIBMTP_Open_Raw_Device_Uncached(&r);
            // The text stays empty here and below because DeviceThread::run_task picks its own
            // message from the kind.
            if (!device) return Error(ErrorKind::ConnectionRefused, std::string());
            return std::unique_ptr<MtpConnection>(std::make_unique<LibmtpConnection>(device));
        }
        return Error(ErrorKind::NotFound, std::string());
    }
};

}  // namespace

std::shared_ptr<MtpBackend> libmtp_backend_new() { return std::make_shared<LibmtpBackend>(); }

}  // namespace varnwick
