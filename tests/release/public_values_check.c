/* A host written in C sees the identifiers, kinds, results and records with nothing but the
   public folder on its include path; this file only has to compile, in both builds. */
#include "tessary_values.h"

static const Utf16Char kTitle[] = TESSARY_UTF16("TITLE");

int TessaryPublicValuesCheck(void) {
  TagInterfaceRecord record = {sizeof(TagInterfaceRecord), 1, 0, 0};
  TagPluginInfo info = {kTitle, kTitle, kTitle, 0, 0};
  const TagId id = TagIdTitle;
  const TagResult result = TagResultOk;
  const TagValueKind kind = TagValueKindText;
  return (int)(record.recordSize + id + result + kind + info.flagA);
}
