/*
 * Maps each SOAPTYPES value to its XML Schema type name, and says which types hold their value as
 * a BSTR. The name table's order must match the enumeration, 0 through 43. Also pins the name
 * hashes of the envelope elements.
 */
#include <array>

#include "SoapMap.h"

namespace {

// Index i holds the name of enumerator i, for example 27 gives "int". Inserting a type here
// without renumbering the enumeration shifts every later name.
constexpr std::array<std::string_view, 44> kTypeNames = {
    "string",        "boolean",         "float",          "double",           "decimal",
    "duration",      "hexBinary",       "base64Binary",   "anyURI",           "ID",
    "IDREF",         "ENTITY",          "NOTATION",       "QName",            "normalizedString",
    "token",         "language",        "IDREFS",         "ENTITIES",         "NMTOKEN",
    "NMTOKENS",      "Name",            "NCName",         "integer",          "nonPositiveInteger",
    "negativeInteger", "long",          "int",            "short",            "byte",
    "nonNegativeInteger", "unsignedLong", "unsignedInt",  "unsignedShort",    "unsignedByte",
    "positiveInteger", "dateTime",      "time",           "date",             "gMonth",
    "gYearMonth",    "gYear",           "gMonthDay",      "gDay"};

// These fix the hash values of "Envelope", "Header" and "Body", so a change to AtlSoapHashStr
// breaks the build.
static_assert(AtlSoapHashStr(std::u16string_view(u"Envelope")) == 0xDBE6009Eu);
static_assert(AtlSoapHashStr(std::u16string_view(u"Header")) == 0xAF4DFFC9u);
static_assert(AtlSoapHashStr(std::u16string_view(u"Body")) == 0x26168Eu);

}  // namespace

std::string_view soapTypeName(int type) {
  // Out-of-range values, including SOAPTYPE_UNK (-1) and SOAPTYPE_ERR (-2), give an empty name.
  return type >= 0 && type < static_cast<int>(kTypeNames.size()) ? kTypeNames[static_cast<std::size_t>(type)]
                                                                  : std::string_view();
}

bool isStringLikeType(int type) {
  // The ranges are 0, 5, 8–22 and 36–43. So QName (13) and date (38) are string-like, while int
  // (27), boolean (1) and the two binary types (6, 7) are not.
  return type == SOAPTYPE_STRING || type == SOAPTYPE_DURATION ||
         (type >= SOAPTYPE_ANYURI && type <= SOAPTYPE_NCNAME) || (type >= SOAPTYPE_DATETIME && type <= SOAPTYPE_GDAY);
}
