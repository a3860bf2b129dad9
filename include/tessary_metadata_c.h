/* ITagMetadata for hosts written in C: the interface of tessary_plugin.h as a table of function
   pointers, slot for slot, each taking the interface pointer first. A C host creates the
   object as a C++ host does, asks it for IidTagMetadataC (the same identifier as
   IidTagMetadata) and calls metadata->lpVtbl->GetCommentCount(metadata, &count). The comments
   of tessary_plugin.h are the contract; this file only spells it for C. */
#ifndef TESSARY_METADATA_C_H
#define TESSARY_METADATA_C_H

#include <stdint.h>

#include "tessary_values.h"

#ifdef _WIN32
#include <windows.h>
#define TESSARY_C_METHOD __stdcall
typedef GUID TessaryGuid;
typedef HRESULT TessaryHresult;
#else
#define TESSARY_C_METHOD
/* The same layout as the GUID of tessary_com.h. */
typedef struct TessaryGuid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} TessaryGuid;
typedef int32_t TessaryHresult;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* {2808C94E-4686-48B1-9989-34EB37BEC056} */
static const TessaryGuid IidTagMetadataC = {
    0x2808C94E, 0x4686, 0x48B1, {0x99, 0x89, 0x34, 0xEB, 0x37, 0xBE, 0xC0, 0x56}};

typedef struct ITagMetadataC ITagMetadataC;

typedef struct ITagMetadataCTable {
  /* IUnknown */
  TessaryHresult(TESSARY_C_METHOD* QueryInterface)(ITagMetadataC* self, const TessaryGuid* iid,
                                                   void** out);
  uint32_t(TESSARY_C_METHOD* AddRef)(ITagMetadataC* self);
  uint32_t(TESSARY_C_METHOD* Release)(ITagMetadataC* self);
  /* Comments */
  TagResult(TESSARY_C_METHOD* GetVendor)(ITagMetadataC* self, TagTextEncoding encoding,
                                         void* buffer, uint32_t* size);
  TagResult(TESSARY_C_METHOD* GetCommentCount)(ITagMetadataC* self, uint32_t* count);
  TagResult(TESSARY_C_METHOD* GetCommentName)(ITagMetadataC* self, uint32_t index,
                                              TagTextEncoding encoding, void* buffer,
                                              uint32_t* size);
  TagResult(TESSARY_C_METHOD* GetCommentValue)(ITagMetadataC* self, uint32_t index,
                                               TagTextEncoding encoding, void* buffer,
                                               uint32_t* size);
  TagResult(TESSARY_C_METHOD* SetComment)(ITagMetadataC* self, TagTextEncoding encoding,
                                          const void* name, const void* const* values,
                                          uint32_t count);
  TagResult(TESSARY_C_METHOD* AddComment)(ITagMetadataC* self, TagTextEncoding encoding,
                                          const void* name, const void* value);
  TagResult(TESSARY_C_METHOD* RemoveComment)(ITagMetadataC* self, TagTextEncoding encoding,
                                             const void* name);
  TagResult(TESSARY_C_METHOD* RemoveAllComments)(ITagMetadataC* self);
  /* Pictures */
  TagResult(TESSARY_C_METHOD* GetPictureCount)(ITagMetadataC* self, uint32_t* count);
  TagResult(TESSARY_C_METHOD* GetPicture)(ITagMetadataC* self, uint32_t index,
                                          TagPictureRecord* record);
  TagResult(TESSARY_C_METHOD* GetPictureText)(ITagMetadataC* self, uint32_t index,
                                              TagPictureText which, TagTextEncoding encoding,
                                              void* buffer, uint32_t* size);
  TagResult(TESSARY_C_METHOD* GetPictureData)(ITagMetadataC* self, uint32_t index, void* buffer,
                                              uint32_t* size);
  TagResult(TESSARY_C_METHOD* SetPicture)(ITagMetadataC* self, uint32_t pictureType,
                                          TagTextEncoding encoding, const void* mimeType,
                                          const void* description, const void* data, uint32_t size);
  TagResult(TESSARY_C_METHOD* RemovePicture)(ITagMetadataC* self, uint32_t index);
  TagResult(TESSARY_C_METHOD* RemovePictures)(ITagMetadataC* self, uint32_t pictureType);
} ITagMetadataCTable;

struct ITagMetadataC {
  const ITagMetadataCTable* lpVtbl;
};

#ifdef __cplusplus
}
#endif

#endif
