// Qt's PDF writer packs every page's content with zlib at zlib's default
// level. A ledger page is thousands of small text operators, and at the
// default level packing them costs about a quarter of writing a report. This
// definition takes the place of zlib's own deflateInit_ (what deflateInit()
// calls; the dynamic linker binds Qt's call to the program's definition
// first, and the zarn_reporting target exports it) and turns the default
// level into a fast one: on a ledger report level 2 packs pages about three
// times as fast as the default into a file about a third larger (level 1 is
// no faster and a tenth larger still). It does what zlib's own does
// otherwise; callers that name a level, or use deflateInit2(), are not
// affected.
#include <zlib.h>

namespace {
constexpr int kFastLevel = 2;
constexpr int kDefaultMemLevel = 8; // zlib's own default
} // namespace

extern "C" int deflateInit_(z_streamp stream, int level, const char *version, int streamSize)
{
    return deflateInit2_(stream, level == Z_DEFAULT_COMPRESSION ? kFastLevel : level, Z_DEFLATED, MAX_WBITS,
                         kDefaultMemLevel, Z_DEFAULT_STRATEGY, version, streamSize);
}
