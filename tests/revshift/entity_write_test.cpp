// Entity records written: what the Release 10 record of each input record holds.
#include <gtest/gtest.h>

#include <functional>

#include "tests/revshift/entity_kit.h"

using namespace dwgtest;

namespace {

// Builds small drawings from hand-made entity records, converts them and checks the Release 10
// records that come out. Each case gives an input version, a handling value, the input records in
// file order and a check on the decoded result. The cases sit in one table that writeCases builds
// on first use; the parameterized test at the end takes them by index and runs the same path for
// each: compose, convert, decode, check.
struct WriteCase {
    const char* name;
    std::string version;
    // Decides whether handles reach the output: with 1 they are written, with 0 they are left out.
    uint16_t handling;
    std::vector<EntityBytes> records;
    std::function<void(const std::vector<R10Entity>&)> check;
};

// The common bytes go between the record head and the circle's own data, centre (1, 2) and radius
// 3. They must match the flags: 0x01 announces a color byte, 0x02 a linetype, which takes two
// bytes in AC1009 and one in AC1004.
EntityBytes circle(uint8_t flags, const EntityBytes& common, bool r11) {
    return EntityRec(3, flags).raw(common).xy(1, 2).f64(3).bytes(r11);
}

const std::vector<WriteCase>& writeCases() {
    // A function-local static exists as soon as it is asked for, which matters because the suite
    // below calls this function during static initialization.
    static const std::vector<WriteCase> cases = {
        {"LinetypeBecomesOneByte", "AC1009", 0, {circle(0, {}, true), circle(0x02, {0xFE, 0x7F}, true), circle(0x02, {0x34, 0x12}, true)}, [](const std::vector<R10Entity>& out) {
             EXPECT_EQ(out.at(0).linetype, 255);  // no field: 32767
             // The bytes FE 7F are the little-endian word 0x7FFE, which is 32766.
             EXPECT_EQ(out.at(1).linetype, 254);  // 32766
             // The input word is 0x1234; its low byte remains.
             EXPECT_EQ(out.at(2).linetype, 0x34);
             // A correct radius shows that the fields after the shortened linetype are still in
             // step.
             EXPECT_EQ(out.at(2).reals.at("radius"), 3);
         }},
        {"EarlierLinetypeAbsentStaysAbsent", "AC1004", 0, {circle(0, {}, false), circle(0x02, {9}, false)}, [](const std::vector<R10Entity>& out) {
             // -1 stands for a field that is not in the record. Unlike AC1009 input, earlier input
             // gets no 255 filled in.
             EXPECT_EQ(out.at(0).linetype, -1);
             EXPECT_EQ(out.at(1).linetype, 9);
         }},
        {"ColorByteZeroIsKept", "AC1009", 0, {circle(0x01, {0}, true), circle(0, {}, true), circle(0x01, {5}, true)}, [](const std::vector<R10Entity>& out) {
             // A stored 0 must stay distinct from a missing color, which reads as -1.
             EXPECT_EQ(out.at(0).color, 0);
             EXPECT_EQ(out.at(1).color, -1);
             EXPECT_EQ(out.at(2).color, 5);
         }},
        {"ErasedStaysErasedAndThicknessIsKept", "AC1004", 0, {EntityRec(0x83, 0x08).f64(0.5).xy(1, 2).f64(3).bytes(false)}, [](const std::vector<R10Entity>& out) {
             // The input type byte is 0x83: the high bit marks the record as erased and the rest
             // is type 3.
             EXPECT_TRUE(out.at(0).erased);
             EXPECT_EQ(out.at(0).type, 3);
             EXPECT_EQ(out.at(0).thickness, 0.5);
         }},
        {"LineZValues", "AC1009", 0, {EntityRec(1).xyz(1, 2, 0).xyz(3, 4, 0).bytes(true), EntityRec(1).xyz(1, 2, 5).xyz(3, 4, 6).bytes(true)}, [](const std::vector<R10Entity>& out) {
             // Flag 0x04 says that the record carries no z values. It is set when both ends have z
             // = 0.
             EXPECT_EQ(out.at(0).flags & 0x04, 0x04);
             EXPECT_TRUE(out.at(0).zs.empty());
             EXPECT_EQ(out.at(1).flags & 0x04, 0);
             EXPECT_EQ(out.at(1).zs, (std::vector<double>{5, 6}));
             EXPECT_EQ(out.at(1).elevation, 0);
         }},
        {"EarlierLineElevationBecomesItsZ", "AC1004", 0, {EntityRec(1, 0x04).f64(3).xy(1, 2).xy(3, 4).bytes(false)}, [](const std::vector<R10Entity>& out) {
             // The input uses 0x04 to announce an elevation, here 3. It is written as the z of
             // both ends, so the flag has to be clear in the output.
             EXPECT_EQ(out.at(0).flags & 0x04, 0);
             EXPECT_EQ(out.at(0).zs, (std::vector<double>{3, 3}));
         }},
        {"PointExtrusionOfZerosIsLeftOut", "AC1009", 0, {EntityRec(2, 0x04, 0, 1).xy(1, 2).xyz(0, 0, 0).f64(0.5).bytes(true), EntityRec(2, 0, 0, 1).xyz(1, 2, 3).xyz(0, 1, 0).f64(0.5).bytes(true)}, [](const std::vector<R10Entity>& out) {
             EXPECT_EQ(out.at(0).opts, 0);
             EXPECT_EQ(out.at(0).flags & 0x04, 0x04);
             // The angle 0.5 goes together with the extrusion: when the zero vector is left out,
             // the angle is not written either.
             EXPECT_EQ(out.at(0).reals.count("pointAngle"), 0u);
             EXPECT_EQ(out.at(1).opts, 1);
             EXPECT_EQ(out.at(1).zs, std::vector<double>{3});
             EXPECT_EQ(out.at(1).reals.at("pointAngle"), 0.5);
             EXPECT_EQ(out.at(1).reals.at("extrusionY"), 1);
         }},
        {"InsertDefaultsGiveOptsZero", "AC1009", 0, {EntityRec(14, 0, 0, 0x0FF).u16(1).xy(1, 2).f64(1).f64(1).f64(0).f64(1).u16(1).u16(1).f64(0).f64(0).bytes(true), EntityRec(14, 0, 0, 0x100).u16(1).xy(1, 2).xyz(0, 0, -1).bytes(true), EntityRec(14, 0, 0, 0x0FF).u16(1).xy(1, 2).f64(2).f64(3).f64(0.5).f64(4).u16(2).u16(3).f64(5).f64(6).bytes(true)}, [](const std::vector<R10Entity>& out) {
             // Scales of 1, rotation 0, one row and column and spacings of 0 are defaults, so none
             // of the eight input bits survives.
             EXPECT_EQ(out.at(0).opts, 0);
             EXPECT_EQ(out.at(1).opts, 0x100);
             // Each of the eight values differs from its default here, so each keeps its bit.
             EXPECT_EQ(out.at(2).opts, 0xFF);
             EXPECT_EQ(out.at(2).ints.at("rows"), 3);
             EXPECT_EQ(out.at(2).reals.at("rowSpacing"), 6);
         }},
        {"ShapeStyleAlwaysAndNoOblique", "AC1004", 0, {EntityRec(4, 0, 0, 0x0D).xy(1, 2).f64(3).u8(9).f64(0.25).u8(2).f64(1).f64(99).bytes(false)}, [](const std::vector<R10Entity>& out) {
             // Input bits 0, 2 and 3 become bits 0 and 1: the style 2 gets a bit that the input
             // did not set, and the two doubles after it are not carried over.
             EXPECT_EQ(out.at(0).opts, 0x03);
             EXPECT_EQ(out.at(0).ints.at("shapeStyle"), 2);
             EXPECT_EQ(out.at(0).reals.at("rotation"), 0.25);
             EXPECT_EQ(out.at(0).reals.count("oblique"), 0u);
         }},
        {"TextOptionsAndVerticalJustificationDropped", "AC1009", 0, {EntityRec(7, 0, 0, 0x1FF).xy(1, 2).f64(3).str("HELLO").f64(0).f64(1).f64(0.2).u8(0).u8(2).u8(0).xy(0, 5).xyz(0, 0, 0).u8(2).bytes(true), EntityRec(16, 0, 0, 0x3FF).xy(1, 2).f64(3).str("V").str("T").u8(1).u8(0).f64(0.1).f64(0.9).f64(0).u8(1).u8(0).u8(4).xy(0, 0).xyz(1, 0, 0).u8(3).bytes(true)}, [](const std::vector<R10Entity>& out) {
             const R10Entity& t = out.at(0);
             EXPECT_EQ(t.texts.at("value"), "HELLO");
             // Of nine optional fields three remain: 0.2 in bit 2, 2 in bit 4 and the alignment
             // point in bit 6. Zeros, the factor 1 and the zero extrusion are defaults, and the
             // last byte, the vertical justification, is dropped although it is 2.
             EXPECT_EQ(t.opts, (1 << 2) | (1 << 4) | (1 << 6));
             // One nonzero coordinate is enough to keep the alignment point (0, 5).
             EXPECT_EQ(t.reals.at("alignY"), 5);
             const R10Entity& a = out.at(1);
             // The field length comes first in an attribute, so the bits lie one higher than in a
             // text: 0.1, 0.9, 1, 4 and the extrusion remain, while the alignment point (0, 0)
             // goes.
             EXPECT_EQ(a.opts, (1 << 1) | (1 << 2) | (1 << 4) | (1 << 6) | (1 << 8));
             EXPECT_EQ(a.ints.count("fieldLength"), 0u);
             EXPECT_EQ(a.texts.at("tag"), "T");
             EXPECT_EQ(a.reals.at("extrusionX"), 1);
         }},
        {"DimensionPointsByType", "AC1009", 0, [] {
             std::vector<EntityBytes> r;
             // Five dimensions with the same data and all their optional points; just the type
             // differs, so any difference in the output comes from the type.
             for (uint8_t t : {uint8_t(0), uint8_t(2), uint8_t(3), uint8_t(5), uint8_t(0x86)})
                 r.push_back(EntityRec(23, 0, 0, 0xFFFA).u16(1).xyz(1, 2, 3).xy(4, 5).u8(t)
                                 .xyz(8, 9, 10).xyz(11, 12, 13).xyz(14, 15, 16).xy(17, 18)
                                 .f64(0.1).f64(0.2).f64(0.3).f64(0.4).f64(0.5).xyz(0, 0, 0)
                                 .u16(4).bytes(true));
             return r; }(), [](const std::vector<R10Entity>& out) {
             // The indexing below is unchecked, so a wrong count has to end the check here.
             ASSERT_EQ(out.size(), 5u);
             // type 0 is the default: no type field
             const uint16_t common = (1 << 1) | (1 << 7) | (1 << 8) | (1 << 13);
             // Type 0 keeps the two points of bits 3 and 4, with x = 8 and 11.
             EXPECT_EQ(out[0].opts, (common & ~2) | (1 << 3) | (1 << 4));
             EXPECT_EQ(out[0].xs, (std::vector<double>{1, 4, 8, 11}));
             EXPECT_EQ(out[1].opts, common | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6));
             EXPECT_EQ(out[1].xs, (std::vector<double>{1, 4, 8, 11, 14, 17}));
             // Four z values for six points: the second and the last point are stored as x and y
             // only.
             EXPECT_EQ(out[1].zs, (std::vector<double>{3, 10, 13, 16}));
             // Type 3 keeps one optional point, that of bit 5 with x = 14.
             EXPECT_EQ(out[2].opts, common | (1 << 5));
             EXPECT_EQ(out[2].xs, (std::vector<double>{1, 4, 14}));
             EXPECT_EQ(out[3].opts, common);
             // The type is stored whole as 0x86, and like type 5 it keeps none of the optional
             // points.
             EXPECT_EQ(out[4].opts, common);
             EXPECT_EQ(out[4].ints.at("dimensionType"), 0x86);
             EXPECT_EQ(out[4].reals.at("directionAngle"), 0.5);
             EXPECT_EQ(out[4].reals.count("extrusionX"), 0u); }},
        {"EarlierDimensionGetsZeroZ", "AC1004", 0, {EntityRec(23, 0, 0, 0x1A).u16(0).xy(1, 2).xy(3, 4).u8(1).xy(5, 6).xy(7, 8).bytes(false)}, [](const std::vector<R10Entity>& out) {
             // The input points have no z at all. Three zeros are added, for the first point and
             // the two optional ones; the second point, x = 3, has no z in the output form either.
             EXPECT_EQ(out.at(0).zs, (std::vector<double>{0, 0, 0}));
             EXPECT_EQ(out.at(0).xs, (std::vector<double>{1, 3, 5, 7}));
         }},
        {"ViewportIsDroppedWholeWithItsExtendedData", "AC1009", 0, {circle(0, {}, true), EntityRec(24, 0x40).extraFlags(0x02).xdata(XData::everyItem().bytes).xyz(1, 2, 3).f64(4).f64(5).u16(6).bytes(true), EntityRec(1, 0x44).extraFlags(0x06).xdata(XData::everyItem().bytes).u16(1).xy(7, 8).xy(9, 10).bytes(true)}, [](const std::vector<R10Entity>& out) {
             ASSERT_EQ(out.size(), 2u);
             EXPECT_EQ(out[1].type, 1);
             // The input flags were 0x44: bit 0x40, which announced the extended data, is gone,
             // and 0x02 is new for the linetype that is now written.
             EXPECT_EQ(out[1].flags, 0x06);  // no-z, linetype 255; no extended data
             EXPECT_EQ(out[1].linetype, 255);
             // Correct points show that the extended data and the word before the points were
             // skipped at their exact length.
             EXPECT_EQ(out[1].xs, (std::vector<double>{7, 9}));
         }},
        {"PolyfaceMeshLosesItsMeshBits", "AC1009", 0, {EntityRec(19, 0, 0, 0x31).u8(0x41).u16(4).u16(1).bytes(true), EntityRec(20, 0, 0, 0x08).xy(1, 2).u8(0xC0).bytes(true), EntityRec(20, 0x04, 0, 0x41E8).f64(2.5).u8(0x80).u16(1).u16(2).u16(3).u16(4).bytes(true), EntityRec(17).u32(0).bytes(true)}, [](const std::vector<R10Entity>& out) {
             ASSERT_EQ(out.size(), 4u);
             // 0x41 loses bit 0x40, and in the vertex below 0xC0 loses 0x80; the other bits stay.
             EXPECT_EQ(out[0].ints.at("polylineFlags"), 0x01);
             EXPECT_EQ(out[0].ints.at("mesh4"), 4);
             EXPECT_EQ(out[1].ints.at("vertexFlags"), 0x40);
             // The face record has no position of its own, so (0, 0) is written. Its flags 0x80
             // become 0 and are left out together with the four vertex numbers, which leaves opts
             // at 0.
             EXPECT_EQ(out[2].xs, std::vector<double>{0});
             EXPECT_EQ(out[2].ys, std::vector<double>{0});
             EXPECT_EQ(out[2].elevation, 2.5);
             EXPECT_EQ(out[2].opts, 0);
             EXPECT_EQ(out[2].ints.count("vertexFlags"), 0u);
             // The input held 0 as owner; the value written is the polyline's offset in the
             // converted file.
             EXPECT_EQ(out[3].ints.at("owner"), int(out[0].offset));
         }},
        {"HandlesAsReadWhenHandling", "AC1009", 1, {EntityRec(3, 0x20).u8(2).u8(0xAB).u8(0xCD).xy(1, 2).f64(3).bytes(true), EntityRec(3, 0x20).u8(8).raw({1, 2, 3, 4, 5, 6, 7, 8}).xy(1, 2).f64(3).bytes(true)}, [](const std::vector<R10Entity>& out) {
             EXPECT_TRUE(out.at(0).hasHandle);
             // A length byte precedes the handle, 2 here and 8 in the next record; the bytes keep
             // their order.
             EXPECT_EQ(out.at(0).handle, (std::vector<uint8_t>{0xAB, 0xCD}));
             EXPECT_EQ(out.at(1).handle, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
         }},
        {"NoHandlesWithoutHandling", "AC1009", 0, {EntityRec(3, 0x20).u8(2).u8(0xAB).u8(0xCD).xy(1, 2).f64(3).bytes(true)}, [](const std::vector<R10Entity>& out) {
             EXPECT_FALSE(out.at(0).hasHandle);
             // The unwanted handle still has to be read past; otherwise x would not be 1.
             EXPECT_EQ(out.at(0).xs, std::vector<double>{1});
         }},
        {"AttributedInsertOwnsItsSeqend", "AC1004", 0, {circle(0, {}, false), EntityRec(14, 0x80).u16(0).xy(1, 2).bytes(false), EntityRec(16).xy(1, 2).f64(0.2).str("V").str("T").u8(0).bytes(false), EntityRec(17).u32(0x1234).bytes(false), EntityRec(17).bytes(false)}, [](const std::vector<R10Entity>& out) {
             ASSERT_EQ(out.size(), 5u);
             EXPECT_EQ(out[1].flags & 0x80, 0x80);
             // The input value 0x1234 is replaced by the insert's new offset. The circle in front
             // keeps that offset from being the start of the section.
             EXPECT_EQ(out[3].ints.at("owner"), int(out[1].offset));
             // A SEQEND that came without an owner does not get one.
             EXPECT_EQ(out[4].ints.count("owner"), 0u);
         }},
    };
    return cases;
}

class EntityWriteCase : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EntityWriteCase, WritesTheRelease10Record) {
    const WriteCase& c = writeCases()[GetParam()];
    DrawingSpec recipe = entitySpec(c.version, c.handling);
    for (const EntityBytes& record : c.records) append(recipe.entities, record);
    Converted out = convertSpec(recipe, c.name);
    ASSERT_EQ(out.result, 1);
    ASSERT_FALSE(out.entities.empty());
    // The section has to end exactly where its last record ends, with no bytes left over.
    EXPECT_EQ(out.drawing.entitiesEnd, out.entities.back().offset + out.entities.back().length);
    c.check(out.entities);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntityWriteCase,
                         ::testing::Range<std::size_t>(0, writeCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             // Case names become test names, so they have to be unique and free of
                             // blanks and punctuation.
                             return std::string(writeCases()[param.param].name);
                         });

}  // namespace
