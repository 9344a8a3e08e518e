// BSTR, VARIANT conversion and SAFEARRAY as OLE Automation behaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nxwin/errors.h"
#include "nxwin/oleauto.h"

namespace {

// An object that counts its references, to see that arrays and VARIANTs release what they own.
struct Counted : IUnknown {
  // refs starts at 1 for the stack owner. Release never deletes, so a test can read the count
  // after the arrays and VARIANTs have let go.
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};

// The length comes from SysStringLen, so embedded nulls survive; a null BSTR gives empty text.
std::u16string textOf(BSTR b) { return std::u16string(b ? b : u"", SysStringLen(b)); }

TEST(Bstr, CarriesItsLengthAndATerminator) {
  BSTR b = SysAllocString(u"abc");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  std::uint32_t prefix = 0;
  // Reads the 4-byte length prefix stored just before the characters.
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 6u);  // the byte count stands before the first character
  EXPECT_EQ(b[3], u'\0');
  SysFreeString(b);

  const char16_t embedded[] = {u'a', u'\0', u'b'};
  // With an explicit length, the embedded null is kept as part of the text.
  b = SysAllocStringLen(embedded, 3);
  EXPECT_EQ(textOf(b), std::u16string(embedded, 3));
  SysFreeString(b);

  b = SysAllocStringByteLen("xyz", 3);  // odd byte counts keep a terminator too
  EXPECT_EQ(SysStringByteLen(b), 3u);
  // Three bytes hold one whole UTF-16 character; the odd byte is still counted by
  // SysStringByteLen.
  EXPECT_EQ(SysStringLen(b), 1u);
  EXPECT_EQ(std::memcmp(b, "xyz\0\0", 5), 0);
  SysFreeString(b);

  // A null source gives a null BSTR, SysStringLen of null is 0, and freeing null is allowed.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  b = SysAllocString(u"old");
  // SysReAllocString replaces b with the new text and returns TRUE.
  EXPECT_TRUE(SysReAllocString(&b, u"newer"));
  EXPECT_EQ(textOf(b), u"newer");
  SysFreeString(b);
}

TEST(Bstr, OwnerCopiesAndThrowsTheComErrorWhenItCannotAllocate) {
  _bstr_t a(u"value");
  _bstr_t b = a;
  // Copying a _bstr_t allocates a separate BSTR rather than sharing the pointer.
  EXPECT_NE(a.GetBSTR(), b.GetBSTR());
  EXPECT_EQ(textOf(b), u"value");
  _bstr_t empty(std::u16string_view{});
  EXPECT_NE(empty.GetBSTR(), nullptr);  // an empty text is still a BSTR
  EXPECT_EQ(empty.length(), 0u);
  // Detach hands ownership to the caller and leaves b null, so the caller must free the result.
  BSTR detached = b.Detach();
  EXPECT_EQ(b.GetBSTR(), nullptr);
  SysFreeString(detached);
  try {
    // _com_issue_error must throw; reaching FAIL means it returned instead.
    _com_issue_error(E_OUTOFMEMORY);
    FAIL();
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_OUTOFMEMORY);
  }
}

TEST(BstrCompare, IsCaseSensitiveUnlessAskedAndTreatsNullAsEmpty) {
  _bstr_t site(u"Site"), lower(u"site"), longer(u"Sites"), empty(u"");
  // "Site" sorts before "site" when case counts and equals it with NORM_IGNORECASE. A prefix sorts
  // before its longer form, and a null BSTR equals an empty one and sorts before any non-empty
  // text.
  EXPECT_EQ(VarBstrCmp(site, site, 0x0400, 0), VARCMP_EQ);
  EXPECT_EQ(VarBstrCmp(site, lower, 0x0400, 0), VARCMP_LT);
  EXPECT_EQ(VarBstrCmp(lower, site, 0x0400, 0), VARCMP_GT);
  EXPECT_EQ(VarBstrCmp(site, lower, 0x0400, NORM_IGNORECASE), VARCMP_EQ);
  EXPECT_EQ(VarBstrCmp(site, longer, 0x0400, 0), VARCMP_LT);
  EXPECT_EQ(VarBstrCmp(nullptr, empty, 0x0400, 0), VARCMP_EQ);
  EXPECT_EQ(VarBstrCmp(nullptr, site, 0x0400, 0), VARCMP_LT);
}

// Writing all eight bytes through llVal sets every narrower member of the union at once, so each
// case can read its value from the low bytes.
VARIANT make(VARTYPE vt, LONGLONG bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

TEST(VariantChange, ConvertsNumbersWithinRangeAndRefusesTheRest) {
  const struct {
    VARIANT from;
    VARTYPE to;
    HRESULT hr;
    ULONGLONG bits;  // the low bytes of the result's value
  } cases[] = {
      {make(VT_I4, 7000), VT_UI4, S_OK, 7000},
      {make(VT_I4, -1), VT_UI4, DISP_E_OVERFLOW, 0},
      {make(VT_UI4, 0xFFFFFFFFu), VT_I4, DISP_E_OVERFLOW, 0},
      {make(VT_UI4, 0xFFFFFFFFu), VT_I8, S_OK, 0xFFFFFFFFu},
      {make(VT_I2, -2), VT_I4, S_OK, 0xFFFFFFFEu},
      {make(VT_UI1, 200), VT_I1, DISP_E_OVERFLOW, 0},
      {make(VT_BOOL, static_cast<USHORT>(VARIANT_TRUE)), VT_I4, S_OK, 0xFFFFFFFFu},
      {make(VT_BOOL, static_cast<USHORT>(VARIANT_TRUE)), VT_UI4, DISP_E_OVERFLOW, 0},
      {make(VT_EMPTY, 0), VT_UI4, S_OK, 0},
      {make(VT_NULL, 0), VT_UI4, DISP_E_TYPEMISMATCH, 0},
      {make(VT_UI4, 5), VT_BOOL, S_OK, 0xFFFF},
  };
  for (const auto& c : cases) {
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.hr) << c.from.vt << "->" << c.to;
    if (c.hr == S_OK) {
      EXPECT_EQ(out.vt, c.to);
      EXPECT_EQ(out.ulVal & 0xFFFFFFFFu, c.bits & 0xFFFFFFFFu) << c.from.vt << "->" << c.to;
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY);  // untouched on failure
    }
  }
}

// Exact halves go to the even neighbour: 2.5 becomes 2, 3.5 becomes 4 and -2.5 becomes -2. Other
// values go to the nearest integer, so -0.6 becomes -1.
TEST(VariantChange, RealsRoundHalfToEven) {
  const struct {
    double value;
    LONG expected;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4999, 2}, {-0.6, -1}};
  for (const auto& c : cases) {
    VARIANT in;
    VariantInit(&in);
    in.vt = VT_R8;
    in.dblVal = c.value;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &in, 0, VT_I4), S_OK);
    EXPECT_EQ(out.lVal, c.expected) << c.value;
  }
}

TEST(VariantChange, ReadsAndWritesDecimalText) {
  const struct {
    const char16_t* text;
    VARTYPE to;
    HRESULT hr;
    LONGLONG value;
  } cases[] = {
      {u"7000", VT_UI4, S_OK, 7000},       {u" 42 ", VT_I4, S_OK, 42},
      {u"-1", VT_UI4, DISP_E_OVERFLOW, 0}, {u"-1", VT_I4, S_OK, -1},
      {u"abc", VT_I4, DISP_E_TYPEMISMATCH, 0}, {u"", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"4294967296", VT_UI4, DISP_E_OVERFLOW, 0}, {u"1.5", VT_I4, S_OK, 2},
      {u"True", VT_BOOL, S_OK, VARIANT_TRUE},      {u"12x", VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (const auto& c : cases) {
    VARIANT in;
    VariantInit(&in);
    in.vt = VT_BSTR;
    in.bstrVal = SysAllocString(c.text);
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &in, 0, c.to), c.hr) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    if (c.hr == S_OK) {
      // The member is chosen by target type because each has its own width. boolVal is signed, so
      // VARIANT_TRUE compares as -1.
      LONGLONG got = c.to == VT_BOOL ? out.boolVal : (c.to == VT_UI4 ? LONGLONG{out.ulVal} : LONGLONG{out.lVal});
      EXPECT_EQ(got, c.value);
    }
    // Both are cleared to free their BSTRs; out is still VT_EMPTY after a failed conversion.
    VariantClear(&in);
    VariantClear(&out);
  }

  VARIANT n = make(VT_I4, -12);
  VARIANT text;
  VariantInit(&text);
  ASSERT_EQ(VariantChangeType(&text, &n, 0, VT_BSTR), S_OK);
  EXPECT_EQ(textOf(text.bstrVal), u"-12");
  VariantClear(&text);
  VARIANT flag = make(VT_BOOL, static_cast<USHORT>(VARIANT_TRUE));
  // With VARIANT_ALPHABOOL, a true value becomes the text "True" instead of a number.
  ASSERT_EQ(VariantChangeType(&text, &flag, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(textOf(text.bstrVal), u"True");
  VariantClear(&text);
}

TEST(VariantChange, InPlaceConversionFreesTheOldValue) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"7000");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_UI4), S_OK);  // the BSTR is freed (ASan sees a leak otherwise)
  EXPECT_EQ(v.vt, VT_UI4);
  EXPECT_EQ(v.ulVal, 7000u);
}

// refs starts at 1. The AddRef for v makes 2, and VariantCopy adds the copy's reference for 3.
// Clearing both VARIANTs releases two references and returns the count to 1.
TEST(VariantLifetime, ClearReleasesWhatTheVariantOwnsAndCopyDuplicates) {
  Counted object;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = &object;
  object.AddRef();
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  EXPECT_EQ(object.refs, 3u);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(v.vt, VT_EMPTY);

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x7FF;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

TEST(SafeArray, OneDimensionalVectorWithBoundsAccessAndElements) {
  // The lower bound is 1 with three elements, so valid indices are 1 to 3 and the array has no
  // dimension 2.
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 1, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  LONG lo = 0, hi = 0;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), DISP_E_BADINDEX);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VT_VARIANT);

  VARIANT item;
  VariantInit(&item);
  item.vt = VT_BSTR;
  item.bstrVal = SysAllocString(u"ZHQ");
  LONG index = 2;
  EXPECT_EQ(SafeArrayPutElement(a, &index, &item), S_OK);  // copied in
  // item can be cleared at once because the array holds its own copy of the BSTR.
  VariantClear(&item);
  // Index 4 is one past the upper bound of 3.
  index = 4;
  EXPECT_EQ(SafeArrayPutElement(a, &index, &item), DISP_E_BADINDEX);

  VARIANT* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, reinterpret_cast<void**>(&data)), S_OK);
  // The data pointer is zero-based, so index 2 with lower bound 1 is data[1].
  EXPECT_EQ(data[1].vt, VT_BSTR);
  EXPECT_EQ(textOf(data[1].bstrVal), u"ZHQ");
  // Destroy is refused while AccessData holds the lock. After one Unaccess the lock count is zero,
  // so a second Unaccess is E_UNEXPECTED.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);

  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_VARIANT;
  holder.parray = a;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
  // VariantCopy makes a deep copy of the array, so the copy keeps its own BSTR after holder is
  // cleared.
  EXPECT_NE(copy.parray, a);
  EXPECT_EQ(VariantClear(&holder), S_OK);  // frees the array and its BSTR
  VARIANT got;
  index = 2;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &got), S_OK);
  EXPECT_EQ(textOf(got.bstrVal), u"ZHQ");
  VariantClear(&got);
  VariantClear(&copy);
}

TEST(SafeArray, MultiDimensionalBoundsAreReadLeftmostFirst) {
  // Each bound is {element count, lower bound}. The first entry is the leftmost dimension (two
  // elements from 0), and dimension 2 has three elements from 10, reported as 10 to 12.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 10}};  // [0..1][10..12]
  SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(a, nullptr);
  LONG lo = 0, hi = 0;
  SafeArrayGetLBound(a, 2, &lo);
  SafeArrayGetUBound(a, 2, &hi);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 12);
  LONG at[2] = {1, 12};
  LONG value = 99;
  ASSERT_EQ(SafeArrayPutElement(a, at, &value), S_OK);
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, reinterpret_cast<void**>(&data)), S_OK);
  // Element (1, 12) sits at offset (1 - 0) + (12 - 10) * 2 = 5.
  EXPECT_EQ(data[1 + 2 * 2], 99);  // the leftmost index varies fastest
  SafeArrayUnaccessData(a);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);

  // A zero dimension count gives no array.
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, bounds), nullptr);
  // 0x10000000 squared elements is too large a size, so creation fails instead of allocating.
  SAFEARRAYBOUND huge[2] = {{0x10000000u, 0}, {0x10000000u, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);
}

TEST(SafeArray, InterfaceElementsAreReferencedWhileHeld) {
  Counted object;
  SAFEARRAY* a = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  LONG index = 0;
  // Putting a VT_UNKNOWN element calls AddRef, and destroying the array calls Release.
  ASSERT_EQ(SafeArrayPutElement(a, &index, static_cast<IUnknown*>(&object)), S_OK);
  EXPECT_EQ(object.refs, 2u);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  EXPECT_EQ(object.refs, 1u);
}

}  // namespace
