// The MTP library brings the USB and udev libraries, loaded and relocated at
// every start for phones most sessions never plug in: the functions the MTP
// back end calls are defined here and forward to the library, opened by the
// first call (see platform/library_on_demand.hpp). Without it no device is
// found, and calls that answer a status answer a failure.
#include <libmtp.h>

#include "library_sonames.hpp"
#include "platform/library_on_demand.hpp"

#define MTP VARNWICK_SONAME_MTP

extern "C" {

// clang-format off
void LIBMTP_Init(void) { VARNWICK_FORWARD(MTP, LIBMTP_Init); }
LIBMTP_error_number_t LIBMTP_Detect_Raw_Devices(LIBMTP_raw_device_t** devices, int* count) { VARNWICK_FORWARD_OR(MTP, LIBMTP_ERROR_NO_DEVICE_ATTACHED, LIBMTP_Detect_Raw_Devices, devices, count); }
LIBMTP_mtpdevice_t* LIBMTP_Open_Raw_Device_Uncached(LIBMTP_raw_device_t* raw) { VARNWICK_FORWARD(MTP, LIBMTP_Open_Raw_Device_Uncached, raw); }
void LIBMTP_Release_Device(LIBMTP_mtpdevice_t* device) { VARNWICK_FORWARD(MTP, LIBMTP_Release_Device, device); }
int LIBMTP_Check_Capability(LIBMTP_mtpdevice_t* device, LIBMTP_devicecap_t cap) { VARNWICK_FORWARD(MTP, LIBMTP_Check_Capability, device, cap); }
LIBMTP_error_t* LIBMTP_Get_Errorstack(LIBMTP_mtpdevice_t* device) { VARNWICK_FORWARD(MTP, LIBMTP_Get_Errorstack, device); }
void LIBMTP_Clear_Errorstack(LIBMTP_mtpdevice_t* device) { VARNWICK_FORWARD(MTP, LIBMTP_Clear_Errorstack, device); }
int LIBMTP_Get_Storage(LIBMTP_mtpdevice_t* device, int const sortby) { VARNWICK_FORWARD_OR(MTP, -1, LIBMTP_Get_Storage, device, sortby); }
LIBMTP_file_t* LIBMTP_new_file_t(void) { VARNWICK_FORWARD(MTP, LIBMTP_new_file_t); }
void LIBMTP_destroy_file_t(LIBMTP_file_t* file) { VARNWICK_FORWARD(MTP, LIBMTP_destroy_file_t, file); }
LIBMTP_file_t* LIBMTP_Get_Files_And_Folders(LIBMTP_mtpdevice_t* device, uint32_t const storage, uint32_t const parent) { VARNWICK_FORWARD(MTP, LIBMTP_Get_Files_And_Folders, device, storage, parent); }
LIBMTP_file_t* LIBMTP_Get_Filemetadata(LIBMTP_mtpdevice_t* device, uint32_t const id) { VARNWICK_FORWARD(MTP, LIBMTP_Get_Filemetadata, device, id); }
int LIBMTP_Get_File_To_File(LIBMTP_mtpdevice_t* device, uint32_t id, char const* const path, LIBMTP_progressfunc_t const progress, void const* const data) { VARNWICK_FORWARD_OR(MTP, -1, LIBMTP_Get_File_To_File, device, id, path, progress, data); }
int LIBMTP_Send_File_From_File(LIBMTP_mtpdevice_t* device, char const* const path, LIBMTP_file_t* const file, LIBMTP_progressfunc_t const progress, void const* const data) { VARNWICK_FORWARD_OR(MTP, -1, LIBMTP_Send_File_From_File, device, path, file, progress, data); }
uint32_t LIBMTP_Create_Folder(LIBMTP_mtpdevice_t* device, char* name, uint32_t parent, uint32_t storage) { VARNWICK_FORWARD(MTP, LIBMTP_Create_Folder, device, name, parent, storage); }
int LIBMTP_Delete_Object(LIBMTP_mtpdevice_t* device, uint32_t id) { VARNWICK_FORWARD_OR(MTP, -1, LIBMTP_Delete_Object, device, id); }
int LIBMTP_Move_Object(LIBMTP_mtpdevice_t* device, uint32_t id, uint32_t storage, uint32_t parent) { VARNWICK_FORWARD_OR(MTP, -1, LIBMTP_Move_Object, device, id, storage, parent); }
int LIBMTP_Set_Object_Filename(LIBMTP_mtpdevice_t* device, uint32_t id, char* name) { VARNWICK_FORWARD_OR(MTP, -1, LIBMTP_Set_Object_Filename, device, id, name); }
int LIBMTP_GetPartialObject(LIBMTP_mtpdevice_t* device, uint32_t const id, uint64_t offset, uint32_t maxbytes, unsigned char** data, unsigned int* size) { VARNWICK_FORWARD_OR(MTP, -1, LIBMTP_GetPartialObject, device, id, offset, maxbytes, data, size); }
// clang-format on

}  // extern "C"
