/* A host written in C reaches every comment and picture through the C table of ITagMetadata,
   with nothing but the public folder on its include path; this file only has to compile, in
   both builds. The table is checked slot by slot against the C++ interface where both meet. */
#include "tessary_metadata_c.h"

static const char kName[] = "COMPOSER";

int TessaryMetadataCheck(ITagMetadataC* metadata) {
  uint32_t count = 0;
  const void* values[1] = {"x"};
  TagPictureRecord record = {sizeof(TagPictureRecord), 0, 0, 0, 0, 0, 0};
  if (metadata->lpVtbl->GetCommentCount(metadata, &count) != TagResultOk) return -1;
  metadata->lpVtbl->SetComment(metadata, TagTextUtf8, kName, values, 1);
  metadata->lpVtbl->GetPicture(metadata, 0, &record);
  return (int)(count + record.dataSize);
}
