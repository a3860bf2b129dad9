// Whether a chain that libFLAC read can be written back without damaging the file. libFLAC
// salvages some inconsistent blocks when it reads them but keeps their declared length, and
// writes that length again in front of contents of another size; and it seeks over a last
// PADDING block that runs past the end of the file. Writing either would leave a file that
// can no longer be read, or whose audio moved.
#pragma once

#include <FLAC++/metadata.h>

#include <cstdint>

// Every block's declared length is what its contents take. (libFLAC itself refuses a block
// too long for the 24-bit length field when it writes.)
bool BlocksWriteAsDeclared(FLAC::Metadata::Chain& chain);

// The metadata that the read passed over ends within the file, and before its end when the
// stream says it has samples: a last block that swallowed the audio frames must not be
// written back over them.
bool MetadataEndsInFile(FLAC::Metadata::Chain& chain, int64_t metadataEnd, int64_t fileSize);
