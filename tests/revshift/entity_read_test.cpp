// The entity reader on composed drawings: headers, common fields, every type's fields, jump
// records, extended data and the end of the lists.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "revshift/entities/entities.h"
#include "tools/drawing_writer/drawing_writer.h"
#include "tools/drawing_writer/entity_records.h"
#include "tests/support/temp_dir.h"

using namespace dwgtest;
using revshift::EntityRecord;

namespace {

// EXPECT_EQ compares this value exactly in the arc case, which works because the same double is
// composed into the record and read back without any arithmetic.
const double kPi = 3.141592653589793;

// Gives the smallest drawing the reader tests start from: one layer record and otherwise the
// defaults of DrawingSpec. Callers append their records to the entity, extras or block streams
// afterwards, so anything set here applies to each test.
DrawingSpec specOf(const std::string& version) {
    DrawingSpec recipe;
    recipe.version = version;
    // AC1009 gets 205, AC1002 gets 100, and any other string falls through to 130, which here
    // covers AC1003 and AC1004.
    recipe.headerLevel = version == "AC1009" ? 205 : version == "AC1002" ? 100
                                                                         : 130;
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0)};
    return recipe;
}

// The result is what line2d and EntityRec::bytes take to choose the record layout. It has to agree
// with the version of the drawing the record goes into.
bool isR11(const std::string& version) { return version == "AC1009"; }

// Opens the composed drawing as the input and reads the entity section, record by record, as
// the driver does; every entity read is copied into the result.
struct ReadResult {
    // Copies in the order the reader returned them. Jump records are followed inside the reader
    // and do not appear here.
    std::vector<std::unique_ptr<EntityRecord>> entities;
    // Runs parallel to entities: element i is the state's ownerPending just after the body of
    // entity i was read.
    std::vector<bool> ownerPendingAfter;
    // Text of entityRefusal once the list has ended. It is empty when the reader met nothing it
    // refuses, as the longest-text case checks.
    std::string refusal;
};

// Drives the reader in the order the record is laid out: header and common fields first, then
// extended data if the header announced it, then the body. Reading the body before the extended
// data would take item bytes for coordinates.
void readList(revshift::EntityState& s, ReadResult& result) {
    while (revshift::readNextEntity(s) == 1) {
        if (s.currentEntity.hasExtendedData) revshift::readExtendedData(s);
        revshift::readEntityBody(s);
        // The state has a single currentEntity that the next record is read into, so the entity
        // has to be copied before the loop goes round.
        result.entities.push_back(std::make_unique<EntityRecord>(s.currentEntity));
        result.ownerPendingAfter.push_back(s.ownerPending);
        // Stops after 101 entities, so that a jump loop through real entities ends in a failed
        // expectation and not in a test that never returns. No case here composes that many.
        if (result.entities.size() > 100) break;
    }
    // Asked only after the loop, because a refused record may itself still be returned; the
    // refusal then shows by the next call not returning 1.
    result.refusal = revshift::entityRefusal(s);
}

// Composes the drawing, writes it to a scratch folder and reads it back through the real input
// path: open, header, seek, list. The result owns copies of the entities, so it stays usable after
// the state and the file are closed.
ReadResult readDrawing(const DrawingSpec& recipe, const std::string& name,
                       const std::function<void(revshift::EntityState&)>& position = {}) {
    const TempDir scratch;
    std::string path = scratch.file(name);
    EXPECT_TRUE(writeFile(path, composeDrawing(recipe)));
    ReadResult result;
    auto state = std::make_unique<revshift::EntityState>();
    revshift::EntityState& s = *state;
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_EQ(revshift::openInputDrawing(s, fd, 4096, 4096, 4096), 1);
    EXPECT_EQ(revshift::readDrawingHeader(s), 1);
    // Needs the header to have been read, as the step before it does.
    revshift::seekEntitySection(s);
    // Runs after the seek to the entity section, so a callback can override that position and set
    // modes before the first record is read. An empty function leaves the reader at the entity
    // section.
    if (position) position(s);
    readList(s, result);
    // The refusal text was already copied into the result by readList, so nothing needs the state
    // after this. The descriptor was opened in this function and is closed by it as well.
    revshift::closeInputDrawing(s);
    ::close(fd);
    return result;
}

// Lets a test compare the whole sequence at once, which also catches an entity too many or too
// few.
std::vector<int> typesOf(const ReadResult& r) {
    std::vector<int> types;
    for (const auto& e : r.entities) types.push_back(e->type);
    return types;
}

// One row of the table. The records are already encoded when the row is built, so the bool given
// to bytes() must match the version: true for AC1009, false for the others.
struct ReadCase {
    // Serves as both the googletest case name and the file name, so it has to be unique and made
    // of letters, digits or underscores.
    const char* name;
    std::string version;
    std::vector<EntityBytes> records;
    // Called only when at least one entity was read. The checks index with at(), so a missing
    // later entity throws and fails that case without reading out of bounds.
    std::function<void(const ReadResult&)> check;
};

// A LINE without z in either layout. In AC1009 a LINE has z in both points unless flag 0x04 is
// set, whereas in the earlier versions 0x04 would announce an elevation double, so there the flag
// must stay clear.
EntityBytes line2d(bool r11, double x0, double y0, double x1, double y1) {
    return EntityRec(1, r11 ? 0x04 : 0).xy(x0, y0).xy(x1, y1).bytes(r11);
}

// The table is a function-local static, so it is built on first use, and the instantiation below
// can ask for its size and names while tests are being registered. Tests refer to rows by index.
const std::vector<ReadCase>& readCases() {
    static const std::vector<ReadCase> cases = {
        {"R11LineWithoutZ", "AC1009", {EntityRec(1, 0x04).xy(1, 2).xy(3, 4).bytes(true)}, [](const ReadResult& r) {
             // For an AC1009 LINE, flag 0x04 means the points have no z and no elevation field
             // follows; if the reader expected one, the first x would be taken as the elevation.
             const EntityRecord& e = *r.entities.at(0);
             EXPECT_EQ(e.x[0], 1);
             EXPECT_EQ(e.y[0], 2);
             EXPECT_EQ(e.x[1], 3);
             EXPECT_EQ(e.y[1], 4);
             EXPECT_EQ(e.z[0], 0);
             EXPECT_EQ(e.z[1], 0);
             EXPECT_EQ(e.elevation, 0);
         }},
        {"R11LineWithZ", "AC1009", {EntityRec(1).xyz(1, 2, 3).xyz(4, 5, 6).bytes(true)}, [](const ReadResult& r) {
             const EntityRecord& e = *r.entities.at(0);
             EXPECT_EQ(e.z[0], 3);
             EXPECT_EQ(e.x[1], 4);
             EXPECT_EQ(e.z[1], 6);
         }},
        {"EarlierLineTakesElevation", "AC1004", {EntityRec(1, 0x04).f64(5).xy(1, 2).xy(3, 4).bytes(false)}, [](const ReadResult& r) {
             // In AC1004 the same flag 0x04 does announce an elevation, stored before the points,
             // and both ends take it as their z: 5 and 5 here.
             const EntityRecord& e = *r.entities.at(0);
             EXPECT_EQ(e.elevation, 5);
             EXPECT_EQ(e.z[0], 5);
             EXPECT_EQ(e.z[1], 5);
             EXPECT_EQ(e.x[1], 3);
         }},
        {"ColorAndLinetypeFields", "AC1009", {EntityRec(3, 0x01).u8(0).xy(0, 0).f64(1).bytes(true), EntityRec(3).xy(0, 0).f64(1).bytes(true), EntityRec(3, 0x03).u8(200).u16(300).xy(0, 0).f64(1).bytes(true)}, [](const ReadResult& r) {
             // A stored color 0 becomes -1 and an absent color becomes 0, so the two stay
             // distinguishable. Flag 0x01 announces the color byte and 0x02 the linetype, which is
             // two bytes wide in AC1009; without it the linetype reads 32767.
             EXPECT_EQ(r.entities.at(0)->color, -1);
             EXPECT_EQ(r.entities.at(1)->color, 0);
             EXPECT_EQ(r.entities.at(1)->linetype, 32767);
             EXPECT_EQ(r.entities.at(2)->color, 200);
             EXPECT_EQ(r.entities.at(2)->linetype, 300);
         }},
        {"EarlierLinetypeIsAByte", "AC1003", {EntityRec(3).xy(0, 0).f64(1).bytes(false), EntityRec(3, 0x02).u8(7).xy(0, 0).f64(1).bytes(false)}, [](const ReadResult& r) {
             // The default 256 cannot be mistaken for a stored linetype, since one byte reaches
             // only 255.
             EXPECT_EQ(r.entities.at(0)->linetype, 256);
             EXPECT_EQ(r.entities.at(1)->linetype, 7);
             // The radius comes after the linetype, so it would be wrong if the reader took two
             // bytes there as it does for AC1009.
             EXPECT_EQ(r.entities.at(1)->radius, 1);
         }},
        {"ElevationThicknessHandleAndPaperSpace", "AC1009", {EntityRec(3, 0x6C).extraFlags(0x04).f64(2).f64(0.5).u8(3).u8(0x12).u8(0x34).u8(0x56).u16(1).xy(7, 8).f64(9).bytes(true)}, [](const ReadResult& r) {
             // Flags 0x6C are 0x40 + 0x20 + 0x08 + 0x04: extra flags, handle, thickness and
             // elevation. The fields follow as elevation 2, thickness 0.5, handle length 3 with
             // its bytes, and then the paper space word that extra flag 0x04 announces.
             const EntityRecord& e = *r.entities.at(0);
             EXPECT_EQ(e.elevation, 2);
             EXPECT_EQ(e.z[0], 2);
             EXPECT_EQ(e.thickness, 0.5);
             EXPECT_EQ(e.handleLength, 3);
             // A handle is right-aligned in eight bytes: three stored bytes land at indexes 5 to 7
             // and the front is filled with zeros.
             const uint8_t handle[8] = {0, 0, 0, 0, 0, 0x12, 0x34, 0x56};
             EXPECT_EQ(std::memcmp(e.handle, handle, 8), 0);
             EXPECT_TRUE(e.paperSpace);
             EXPECT_EQ(e.x[0], 7);
             EXPECT_EQ(e.radius, 9);
         }},
        {"ExtendedDataOfEveryItemIsConsumed", "AC1009", {EntityRec(1, 0x44).extraFlags(0x02).xdata(XData::everyItem().bytes).xy(1, 2).xy(3, 4).bytes(true), line2d(true, 5, 6, 7, 8)}, [](const ReadResult& r) {
             // Flag 0x40 brings the extra flags, whose bit 0x02 announces extended data. A
             // remainder of 0 means the item lengths add up exactly to the stored size, and the
             // body after them reads correctly.
             const EntityRecord& e = *r.entities.at(0);
             EXPECT_TRUE(e.hasExtendedData);
             EXPECT_EQ(e.extendedDataLeft, 0);
             EXPECT_EQ(e.x[0], 1);
             EXPECT_EQ(e.y[1], 4);
             EXPECT_EQ(r.entities.at(1)->x[0], 5);
         }},
        {"ExtendedDataItemPassingTheSize", "AC1009",
         // The size says 2, the real item (40) takes 9 bytes: the walk ends after it.
         {EntityRec(1, 0x44).extraFlags(0x02).xdataSized(2, XData().code(40).f64(1).bytes).xy(1, 2).xy(3, 4).bytes(true)},
         [](const ReadResult& r) {
             // Taking nine bytes from a size of 2 leaves the count below zero, so the walk must
             // end on any count that is not positive, not just on 0. The body is then read from
             // behind the whole item.
             const EntityRecord& e = *r.entities.at(0);
             EXPECT_LT(e.extendedDataLeft, 0);
             EXPECT_EQ(e.x[0], 1);
             EXPECT_EQ(e.x[1], 3);
         }},
        {"FaceRecordHasNoCoordinates", "AC1009", {EntityRec(20, 0, 0, 0x41E0).u16(1).u16(2).u16(0xFFFD).u16(4).bytes(true), EntityRec(20, 0, 0, 0x0020).xy(1, 2).xyz(0, 0, 1).bytes(true)}, [](const ReadResult& r) {
             // Bit 0x0020 is set in both vertices but means an extrusion only in the second. In
             // the first, whose options also have 0x4000, there are no coordinates and the four
             // words are face indexes.
             const EntityRecord& f = *r.entities.at(0);
             EXPECT_EQ(f.x[0], 0);
             EXPECT_EQ(f.y[0], 0);
             EXPECT_EQ(f.faceIndexCount, 4);
             EXPECT_EQ(f.faceIndex[0], 1);
             // Indexes are signed 16-bit values: 0xFFFD is 65533, and 65533 - 65536 = -3.
             EXPECT_EQ(f.faceIndex[2], -3);
             EXPECT_EQ(f.faceIndex[3], 4);
             EXPECT_FALSE(f.hasExtrusion);
             const EntityRecord& v = *r.entities.at(1);
             EXPECT_EQ(v.x[0], 1);
             EXPECT_TRUE(v.hasExtrusion);
             EXPECT_EQ(v.extrusion[2], 1);
             EXPECT_EQ(v.faceIndexCount, 0);
         }},
        {"PointAngleOnlyWithExtrusion", "AC1009", {EntityRec(2, 0x04, 0, 1).xy(1, 2).xyz(0, 0, 0).f64(0.5).bytes(true), EntityRec(2, 0x04).xy(1, 2).bytes(true)}, [](const ReadResult& r) {
             // Option bit 0x01 brings both the extrusion and the angle behind it. A stored
             // extrusion of (0, 0, 0) has its bytes consumed but is not reported as one.
             EXPECT_EQ(r.entities.at(0)->pointAngle, 0.5);
             EXPECT_FALSE(r.entities.at(0)->hasExtrusion);
             EXPECT_EQ(r.entities.at(1)->pointAngle, 0);
         }},
        {"ShapeOptions", "AC1004", {EntityRec(4, 0, 0, 0x0D).xy(1, 2).f64(3).u8(9).f64(0.25).u8(2).f64(0.8).f64(99).bytes(false), EntityRec(4).xy(1, 2).f64(3).u8(9).u8(4).bytes(false)}, [](const ReadResult& r) {
             // Options 0x0D are 0x01 + 0x04 + 0x08: rotation, width factor and a further double,
             // the 99, which no check looks at. The style byte between them depends on no bit, as
             // the second record with options 0 shows.
             const EntityRecord& s = *r.entities.at(0);
             EXPECT_EQ(s.size, 3);
             EXPECT_EQ(s.shapeNumber, 9);
             EXPECT_EQ(s.rotation, 0.25);
             EXPECT_EQ(s.shapeStyle, 2);
             EXPECT_EQ(s.widthFactor, 0.8);
             const EntityRecord& d = *r.entities.at(1);
             EXPECT_EQ(d.rotation, 0);
             EXPECT_EQ(d.shapeStyle, 4);
             EXPECT_EQ(d.widthFactor, 1);
         }},
        {"TextOptionsAndDefaultsAfterThem", "AC1009", {EntityRec(7, 0, 0, 0x01FF).xy(1, 2).f64(3).str("HELLO").f64(0.1).f64(0.9).f64(0.2).u8(1).u8(2).u8(3).xy(4, 5).xyz(0, 0, -1).u8(2).bytes(true), EntityRec(7).xy(1, 2).f64(3).str("").bytes(true)}, [](const ReadResult& r) {
             // Options 0x1FF set nine bits and nine optional fields follow the string, from the
             // rotation 0.1 to the vertical justification 2.
             const EntityRecord& t = *r.entities.at(0);
             EXPECT_STREQ(t.value, "HELLO");
             EXPECT_EQ(t.rotation, 0.1);
             EXPECT_EQ(t.widthFactor, 0.9);
             EXPECT_EQ(t.oblique, 0.2);
             EXPECT_EQ(t.style, 1);
             EXPECT_EQ(t.generation, 2);
             EXPECT_EQ(t.horizontalJustification, 3);
             EXPECT_EQ(t.alignX, 4);
             EXPECT_EQ(t.alignY, 5);
             EXPECT_TRUE(t.hasExtrusion);
             EXPECT_EQ(t.verticalJustification, 2);
             // The second TEXT has no options, and because currentEntity is reused it would show
             // 0.9 as width factor or 2 as vertical justification if the reader did not reset the
             // defaults for each entity.
             const EntityRecord& d = *r.entities.at(1);
             EXPECT_STREQ(d.value, "");
             EXPECT_EQ(d.rotation, 0);
             EXPECT_EQ(d.widthFactor, 1);
             EXPECT_EQ(d.style, 0);
             EXPECT_EQ(d.alignX, 0);
             EXPECT_EQ(d.verticalJustification, 0);
             EXPECT_FALSE(d.hasExtrusion);
         }},
        {"AttdefAndAttrib", "AC1004", {EntityRec(15, 0, 0, 0x05).xy(1, 2).f64(0.2).str("DEF").str("PROMPT").str("TAG").u8(8).f64(1.5).bytes(false), EntityRec(16, 0, 0, 0x03).xy(1, 2).f64(0.2).str("VAL").str("TAG").u8(1).u8(12).f64(1.5).bytes(false)}, [](const ReadResult& r) {
             const EntityRecord& d = *r.entities.at(0);
             EXPECT_STREQ(d.defaultValue, "DEF");
             EXPECT_STREQ(d.prompt, "PROMPT");
             EXPECT_STREQ(d.tag, "TAG");
             EXPECT_EQ(d.attributeFlags, 8);
             EXPECT_EQ(d.widthFactor, 1.5);  // opts bit 0 carries no field in ATTDEF
             // Unlike in ATTDEF, option bit 0x01 does carry a field in ATTRIB, the field length
             // 12; bit 0x02 brings the rotation 1.5.
             const EntityRecord& a = *r.entities.at(1);
             EXPECT_STREQ(a.value, "VAL");
             EXPECT_EQ(a.fieldLength, 12);
             EXPECT_EQ(a.rotation, 1.5);
         }},
        {"OwnerPendingFromPolylineAndAttributedInsert", "AC1004", {EntityRec(19).bytes(false), EntityRec(20).xy(0, 0).bytes(false), EntityRec(17).u32(0x51E).bytes(false), EntityRec(14).u16(0).xy(0, 0).bytes(false), EntityRec(14, 0x80).u16(0).xy(0, 0).bytes(false), EntityRec(17).u32(0x600).bytes(false), EntityRec(17).bytes(false)}, [](const ReadResult& r) {
             // A POLYLINE sets the flag, its vertex keeps it, and the type 17 record clears it. An
             // INSERT sets it only with flag 0x80, and a type 17 record with no owner open leaves
             // it false.
             EXPECT_EQ(r.ownerPendingAfter, (std::vector<bool>{true, true, false, false, true,
                                                               false, false}));
             EXPECT_TRUE(r.entities.at(4)->attributesFollow);
             EXPECT_FALSE(r.entities.at(3)->attributesFollow);
         }},
        {"InsertOptionsAndDefaults", "AC1009", {EntityRec(14, 0, 0, 0x1FF).u16(2).xy(1, 2).f64(2).f64(3).f64(0.5).f64(4).u16(3).u16(5).f64(6).f64(7).xyz(1, 0, 0).bytes(true), EntityRec(14).u16(1).xy(1, 2).bytes(true)}, [](const ReadResult& r) {
             // All nine option bits are set. The z scale is stored after the rotation, not next to
             // the x and y scales, so the order of the reads matters.
             const EntityRecord& i = *r.entities.at(0);
             EXPECT_EQ(i.blockIndex, 2);
             EXPECT_EQ(i.xScale, 2);
             EXPECT_EQ(i.yScale, 3);
             EXPECT_EQ(i.rotation, 0.5);
             EXPECT_EQ(i.zScale, 4);
             EXPECT_EQ(i.columns, 3);
             EXPECT_EQ(i.rows, 5);
             EXPECT_EQ(i.columnSpacing, 6);
             EXPECT_EQ(i.rowSpacing, 7);
             EXPECT_TRUE(i.hasExtrusion);
             const EntityRecord& d = *r.entities.at(1);
             // Scales and counts default to 1 and spacings to 0, so an INSERT without options
             // means a single copy at full size.
             EXPECT_EQ(d.xScale, 1);
             EXPECT_EQ(d.zScale, 1);
             EXPECT_EQ(d.columns, 1);
             EXPECT_EQ(d.rowSpacing, 0);
             EXPECT_FALSE(d.hasExtrusion);
         }},
        {"BlockFieldsOfBothKinds", "AC1009", {EntityRec(12, 0x04, 0, 0x07).f64(9).xy(1, 2).f64(3).str("DESCRIPTION").str("XREF").bytes(true), EntityRec(12, 0x04).f64(9).xy(1, 2).bytes(true)}, [](const ReadResult& r) {
             const EntityRecord& b = *r.entities.at(0);
             EXPECT_EQ(b.baseX, 1);
             EXPECT_EQ(b.baseZ, 3);
             EXPECT_STREQ(b.blockText1, "DESCRIPTION");
             EXPECT_STREQ(b.blockText2, "XREF");
             // The elevation 9 is in the record, but a BLOCK's point goes to the base fields and
             // z[0] stays 0.
             EXPECT_EQ(b.z[0], 0);
             const EntityRecord& d = *r.entities.at(1);
             // Without a stored base z the elevation takes its place, so 9 here, against the
             // explicit 3 in the first record.
             EXPECT_EQ(d.baseZ, 9);
             EXPECT_STREQ(d.blockText1, "");
         }},
        {"PolylineAndVertexFields", "AC1009", {EntityRec(19, 0, 0, 0x1FF).u8(0x41).f64(0.1).f64(0.2).xyz(0, 1, 0).u16(2).u16(3).u16(4).u16(5).u16(6).bytes(true), EntityRec(20, 0, 0, 0x1F).xy(1, 2).f64(0).f64(0.3).f64(0.4).u8(0x80).f64(0.6).bytes(true)}, [](const ReadResult& r) {
             // Nine option bits give nine fields: the flags byte, two widths, the extrusion and
             // five words. The surface type is the last of them, so its value 6 shows that none
             // was skipped.
             const EntityRecord& p = *r.entities.at(0);
             EXPECT_EQ(p.polylineFlags, 0x41);
             EXPECT_EQ(p.startWidth, 0.1);
             EXPECT_EQ(p.endWidth, 0.2);
             EXPECT_TRUE(p.hasExtrusion);
             EXPECT_EQ(p.meshM, 2);
             EXPECT_EQ(p.surfaceType, 6);
             const EntityRecord& v = *r.entities.at(1);
             // A stored width of 0 differs from no width at all, and only the has flag tells them
             // apart.
             EXPECT_TRUE(v.hasStartWidth);
             EXPECT_EQ(v.startWidth, 0);
             EXPECT_TRUE(v.hasEndWidth);
             EXPECT_EQ(v.bulge, 0.4);
             EXPECT_EQ(v.vertexFlags, 0x80);
             EXPECT_EQ(v.tangent, 0.6);
         }},
        {"ThreeDFaceWithAndWithoutZ", "AC1009", {EntityRec(22, 0x04, 0, 1).xy(0, 0).xy(1, 0).xy(1, 1).xy(0, 1).u16(5).bytes(true), EntityRec(22).xyz(0, 0, 1).xyz(1, 0, 2).xyz(1, 1, 3).xyz(0, 1, 4).bytes(true)}, [](const ReadResult& r) {
             // As with LINE, flag 0x04 in an AC1009 face means four corners without z and no
             // elevation field. Option bit 0x01 brings the edge word 5.
             const EntityRecord& a = *r.entities.at(0);
             EXPECT_EQ(a.x[2], 1);
             EXPECT_EQ(a.y[3], 1);
             EXPECT_EQ(a.z[3], 0);
             EXPECT_EQ(a.invisibleEdges, 5);
             const EntityRecord& b = *r.entities.at(1);
             EXPECT_EQ(b.z[0], 1);
             EXPECT_EQ(b.z[3], 4);
             EXPECT_EQ(b.invisibleEdges, 0);
         }},
        {"EarlierThreeDLineAndFaceZUnderBits", "AC1003", {EntityRec(21, 0, 0, 0x02).xy(1, 2).xy(3, 4).f64(5).bytes(false), EntityRec(22, 0, 0, 0x05).xy(0, 0).f64(1).xy(1, 0).xy(1, 1).f64(3).xy(0, 1).bytes(false)}, [](const ReadResult& r) {
             // In AC1003 each z has its own option bit and directly follows its point. Options
             // 0x02 give a z to the second point only, so the first keeps 0.
             const EntityRecord& l = *r.entities.at(0);
             EXPECT_EQ(l.z[0], 0);
             EXPECT_EQ(l.x[1], 3);
             EXPECT_EQ(l.z[1], 5);
             // Options 0x05 are bits 0 and 2, so corners 0 and 2 have a z and corners 1 and 3 do
             // not. Corner 3 reads (0, 1) only if both z values were consumed at their own places.
             const EntityRecord& f = *r.entities.at(1);
             EXPECT_EQ(f.z[0], 1);
             EXPECT_EQ(f.z[1], 0);
             EXPECT_EQ(f.z[2], 3);
             EXPECT_EQ(f.x[3], 0);
             EXPECT_EQ(f.y[3], 1);
         }},
        {"Release25ThreeDLineReadAsLaterEarlierVersions", "AC1002", {EntityRec(21, 0, 0, 0x03).xy(1, 2).f64(7).xy(3, 4).f64(5).bytes(false)}, [](const ReadResult& r) {
             const EntityRecord& l = *r.entities.at(0);
             EXPECT_EQ(l.x[0], 1);
             EXPECT_EQ(l.z[0], 7);
             EXPECT_EQ(l.y[1], 4);
             EXPECT_EQ(l.z[1], 5);
         }},
        {"R11DimensionPointsAndStyle", "AC1009", {EntityRec(23, 0x04, 0, 0x7FFF).f64(2).u16(1).xyz(1, 2, 3).xy(4, 5).xy(6, 7).u8(0x82).str("<>").xyz(8, 9, 10).xyz(11, 12, 13).xyz(14, 15, 16).xy(17, 18).f64(0.1).f64(0.2).f64(0.3).f64(0.4).f64(0.5).xyz(0, 0, 1).bytes(true), EntityRec(23, 0, 0, 0x8000).u16(1).xyz(1, 2, 3).xy(4, 5).u16(7).bytes(true)}, [](const ReadResult& r) {
             // Options 0x7FFF set every bit except 0x8000, the one that announces the style, so
             // the style is -1 here. The second record sets just that bit, and its style 7 comes
             // right after the two leading points.
             const EntityRecord& d = *r.entities.at(0);
             EXPECT_EQ(d.blockIndex, 1);
             EXPECT_EQ(d.defPoint[2], 3);
             EXPECT_EQ(d.textPoint[1], 5);
             EXPECT_TRUE(d.hasClonePoint);
             EXPECT_EQ(d.clonePoint[0], 6);
             EXPECT_EQ(d.dimensionType, 0x82);
             EXPECT_STREQ(d.dimensionText, "<>");
             EXPECT_EQ(d.point13[2], 10);
             EXPECT_EQ(d.point15[0], 14);
             EXPECT_EQ(d.point16[1], 18);
             // This point is stored with x and y only, and its z is filled from the elevation 2.
             EXPECT_EQ(d.point16[2], 2);
             EXPECT_EQ(d.leaderLength, 0.1);
             EXPECT_EQ(d.dimensionAngle, 0.2);
             EXPECT_EQ(d.r11Angle1, 0.3);
             EXPECT_EQ(d.r11Angle2, 0.4);
             EXPECT_EQ(d.directionAngle, 0.5);
             EXPECT_TRUE(d.hasExtrusion);
             EXPECT_EQ(d.dimensionStyle, -1);
             const EntityRecord& s = *r.entities.at(1);
             EXPECT_EQ(s.dimensionStyle, 7);
             EXPECT_FALSE(s.hasClonePoint);
             EXPECT_EQ(s.point13[0], 0);
             EXPECT_STREQ(s.dimensionText, "");
         }},
        {"EarlierDimensionHasNoZ", "AC1004", {EntityRec(23, 0, 0, 0x18).u16(0).xy(1, 2).xy(3, 4).xy(5, 6).xy(7, 8).bytes(false)}, [](const ReadResult& r) {
             // Options 0x18 select points 13 and 14, as in AC1009, but here each point, the
             // definition point included, has two coordinates. Reading a z for the first would
             // shift the text point.
             const EntityRecord& d = *r.entities.at(0);
             EXPECT_EQ(d.defPoint[2], 0);
             EXPECT_EQ(d.textPoint[0], 3);
             EXPECT_EQ(d.point13[0], 5);
             EXPECT_EQ(d.point14[1], 8);
             EXPECT_EQ(d.point13[2], 0);
             EXPECT_EQ(d.dimensionStyle, -1);
         }},
        {"ViewportIsReadWhole", "AC1009", {EntityRec(24).xyz(1, 2, 3).f64(4).f64(5).u16(6).bytes(true), line2d(true, 1, 1, 2, 2)}, [](const ReadResult& r) {
             EXPECT_EQ(r.entities.at(0)->viewCenter[2], 3);
             EXPECT_EQ(r.entities.at(0)->viewportId, 6);
             EXPECT_EQ(r.entities.at(1)->type, 1);
         }},
        {"ArcAndErasedFlag", "AC1004", {EntityRec(0x88).xy(1, 2).f64(3).f64(0).f64(kPi).bytes(false)}, [](const ReadResult& r) {
             // The type byte 0x88 is type 8 with bit 0x80 marking it erased. The reader still
             // returns such an entity and leaves the choice to the caller.
             const EntityRecord& a = *r.entities.at(0);
             EXPECT_EQ(a.type, 8);
             EXPECT_TRUE(a.erased);
             EXPECT_EQ(a.endAngle, kPi);
         }},
        {"ShortBodyReadsZerosPastItsEnd", "AC1004",  // not the longer body before it
         {EntityRec(7).xy(5, 6).f64(1).str(std::string(200, 'x')).bytes(false), EntityRec(1).xy(1, 2).bytes(false)},
         [](const ReadResult& r) {
             // The LINE holds only its first point. The long TEXT before it fills the record
             // buffer, so stale bytes would show up in the second point if the rest were not
             // treated as zeros.
             const EntityRecord& a = *r.entities.at(1);
             EXPECT_EQ(a.x[0], 1);
             EXPECT_EQ(a.y[0], 2);
             EXPECT_EQ(a.x[1], 0);
             EXPECT_EQ(a.y[1], 0);
         }},
        {"NoEntityTypeEndsTheList", "AC1004", {line2d(false, 0, 0, 1, 1), EntityRec(5).xy(0, 0).bytes(false), line2d(false, 0, 0, 1, 1)}, [](const ReadResult& r) { EXPECT_EQ(typesOf(r), std::vector<int>{1}); }},
        {"ByteFFEndsTheList", "AC1004", {line2d(false, 0, 0, 1, 1), EntityBytes{0xFF}, line2d(false, 0, 0, 1, 1)}, [](const ReadResult& r) { EXPECT_EQ(typesOf(r), std::vector<int>{1}); }},
        {"BodyLargerThanTheBufferIsRefused", "AC1009", {line2d(true, 0, 0, 1, 1), EntityRec(7).xy(0, 0).f64(1).str(std::string(1400, 'x')).bytes(true), line2d(true, 0, 0, 1, 1)}, [](const ReadResult& r) {
             // The oversized TEXT is still returned, as type 7, but the LINE behind it is not: the
             // refusal ends the list at the following call.
             EXPECT_EQ(typesOf(r), (std::vector<int>{1, 7}));
             EXPECT_NE(r.refusal.find("larger than the record buffer"), std::string::npos);
         }},
        {"LongestTextThatFitsIsKeptWhole", "AC1009", {EntityRec(7).xy(0, 0).f64(1).str(std::string(1250, 'y')).bytes(true)}, [](const ReadResult& r) {
             // 1250 characters fit and the 1400 of the case before do not, so the two cases
             // enclose the buffer limit.
             EXPECT_EQ(std::string(r.entities.at(0)->value), std::string(1250, 'y'));
             EXPECT_EQ(r.refusal, "");
         }},
        {"HandleLongerThanEightIsRefused", "AC1009", {EntityRec(1, 0x24).u8(9).raw(EntityBytes(9, 1)).xy(0, 0).xy(1, 1).bytes(true), line2d(true, 0, 0, 1, 1)}, [](const ReadResult& r) {
             // Nine bytes are one more than the handle field holds. The offending record is
             // returned once, and the LINE after it is never read.
             EXPECT_EQ(r.entities.size(), 1u);
             EXPECT_NE(r.refusal.find("handle"), std::string::npos);
         }},
    };
    return cases;
}

class EntityReadCase : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EntityReadCase, ReadsAsTheFormatSays) {
    const ReadCase& c = readCases()[GetParam()];
    DrawingSpec recipe = specOf(c.version);
    for (const EntityBytes& record : c.records) append(recipe.entities, record);
    ReadResult r = readDrawing(recipe, c.name);
    // Stops the test before check, whose lambdas start from entity 0. A case that expects no
    // entities at all therefore needs a test of its own, as the jump to itself has below.
    ASSERT_FALSE(r.entities.empty());
    c.check(r);
}

// The upper bound of Range is exclusive, so the indexes run from 0 to size - 1 and a new row in
// the table becomes a test without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, EntityReadCase,
                         ::testing::Range<std::size_t>(0, readCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return std::string(readCases()[param.param].name);
                         });

// A chain of jump records from the entity section into the extras and back: the caller sees
// the entities only; in the extras the end of the entity section does not end the list.
TEST(EntityJumps, ChainsThroughExtrasAndBack) {
    for (const std::string version : {"AC1004", "AC1009"}) {
        bool r11 = isR11(version);
        DrawingSpec recipe = specOf(version);
        append(recipe.entities, line2d(r11, 1, 0, 0, 0));
        append(recipe.entities, jumpRecord(0x80000000u));  // into the extras, at 0
        // Offset in the entity stream just behind the jump, where the last extras record has to
        // lead back to.
        std::size_t backHere = recipe.entities.size();
        append(recipe.entities, line2d(r11, 4, 0, 0, 0));
        // Computed while the extras are still empty, so the test relies on the start of the entity
        // section not moving as the extras grow.
        ComposedLayout at = composedLayout(recipe);
        // extras: jump, jump (chain), LINE 2, LINE 3, jump back to the main stream
        append(recipe.extras, jumpRecord(0x80000000u | 8));
        append(recipe.extras, jumpRecord(0x80000000u | 16, 8));
        append(recipe.extras, line2d(r11, 2, 0, 0, 0));
        append(recipe.extras, line2d(r11, 3, 0, 0, 0));
        // Without bit 31 the target is an offset in the file, hence the section start plus the
        // offset within the stream.
        append(recipe.extras, jumpRecord(at.entitiesStart + uint32_t(backHere)));
        ReadResult r = readDrawing(recipe, "jumps" + version);
        // An ASSERT, because the loop after it indexes four entities without a bounds check. The x
        // values 1 to 4 then prove the order of the visits.
        ASSERT_EQ(typesOf(r), (std::vector<int>{1, 1, 1, 1})) << version;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.entities[i]->x[0], i + 1) << version;
    }
}

// Entities reached in the extras end only at a record that is no entity or the end of file.
TEST(EntityJumps, ExtrasEndAtTheEndOfTheFile) {
    DrawingSpec recipe = specOf("AC1004");
    append(recipe.entities, jumpRecord(0x80000000u));
    append(recipe.extras, line2d(false, 1, 0, 0, 0));
    append(recipe.extras, line2d(false, 2, 0, 0, 0));
    ReadResult r = readDrawing(recipe, "extrasEnd");
    EXPECT_EQ(typesOf(r), (std::vector<int>{1, 1}));
}

// Extended data whose length runs past the end of the file ends there: past the end every
// item would be one 0xFF byte, 65535 of them for each such record.
TEST(EntityJumps, ExtendedDataEndsAtTheEndOfTheFile) {
    DrawingSpec recipe = specOf("AC1009");
    append(recipe.entities, jumpRecord(0x80000000u));
    append(recipe.extras, EntityRec(1, 0x44).extraFlags(0x02).xdataSized(0xFFFF, XData().code(40).f64(1).bytes).xy(1, 2).xy(3, 4).bytes(true));
    ReadResult r = readDrawing(recipe, "xdataPastEnd");
    ASSERT_EQ(typesOf(r), std::vector<int>{1});
    // More than 65435 of the 65535 announced bytes are left, so the walk took fewer than 100
    // before it noticed the end of the file.
    EXPECT_GT(r.entities.at(0)->extendedDataLeft, 0xFFFF - 100);
}

// Jumps that lead back into records already read would repeat them without end.
TEST(EntityJumps, LoopsAreRefused) {
    // No entity lies on this loop, so it turns inside a single readNextEntity call and the limit
    // in readList could not end it; the reader has to detect it.
    DrawingSpec self = specOf("AC1004");
    append(self.entities, jumpRecord(0x80000000u));
    append(self.extras, jumpRecord(0x80000000u));  // jumps to itself
    ReadResult r = readDrawing(self, "endless");
    EXPECT_TRUE(r.entities.empty());
    EXPECT_NE(r.refusal.find("Jump record leading back"), std::string::npos);

    DrawingSpec loop = specOf("AC1009");
    append(loop.entities, line2d(true, 1, 0, 0, 0));
    append(loop.entities, jumpRecord(0x80000000u));
    append(loop.extras, line2d(true, 2, 0, 0, 0));
    // The target is the first LINE of the entity section, which has been read by then. Each LINE
    // must come out exactly once before the refusal.
    append(loop.extras, jumpRecord(composedLayout(loop).entitiesStart));  // back to the start
    r = readDrawing(loop, "loop");
    EXPECT_EQ(typesOf(r), (std::vector<int>{1, 1}));
    EXPECT_NE(r.refusal.find("Jump record leading back"), std::string::npos);
}

// In block mode a jump with bit 31 leads into the extras stream counted from blocksStart, one
// without it into the block stream, also counted from blocksStart.
TEST(EntityJumps, BlockModeTargetsCountFromTheBlockSection) {
    DrawingSpec recipe = specOf("AC1009");
    // This LINE lies where reading would begin without the callback. It is missing from the
    // expected types, which shows that the callback's position took effect.
    append(recipe.entities, line2d(true, 0, 0, 0, 0));
    EntityBytes& b = recipe.blockSection;
    append(b, EntityRec(12).xy(0, 0).bytes(true));  // 0
    std::size_t jump1 = b.size();
    // A placeholder that holds the space, since the target is known only once the record behind it
    // has been appended.
    append(b, jumpRecord(0));  // patched below
    std::size_t second = b.size();
    append(b, line2d(true, 2, 0, 0, 0));
    std::size_t jump2 = b.size();
    append(b, jumpRecord(0x80000000u));  // patched below
    std::size_t third = b.size();
    append(b, line2d(true, 3, 0, 0, 0));
    append(b, EntityRec(13).bytes(true));
    // jump 1 skips over nothing to 'second' through the block stream; jump 2 goes through the
    // extras stream, again counted from blocksStart, to 'third'.
    EntityBytes j1 = jumpRecord(uint32_t(second)), j2 = jumpRecord(0x80000000u | uint32_t(third));
    // Overwriting in place keeps the offsets taken above valid, because a jump record has the same
    // length whatever its target. It has to happen before the drawing is composed.
    std::copy(j1.begin(), j1.end(), b.begin() + long(jump1));
    std::copy(j2.begin(), j2.end(), b.begin() + long(jump2));
    ComposedLayout at = composedLayout(recipe);
    ReadResult r = readDrawing(recipe, "blockJumps", [&](revshift::EntityState& s) {
        // Must be set before the first jump is read, since it decides what jump targets are
        // counted from.
        s.conversion.readingBlockDefinition = true;
        revshift::seekRead(s, long(at.blocksStart));
    });
    ASSERT_EQ(typesOf(r), (std::vector<int>{12, 1, 1, 13}));
    EXPECT_EQ(r.entities[1]->x[0], 2);
    EXPECT_EQ(r.entities[2]->x[0], 3);
}

}  // namespace
