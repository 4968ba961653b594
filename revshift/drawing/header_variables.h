// The drawing header: the file header (version string, section addresses, table directory) and
// the header variable area after it, one table of rows from offset 0 that the reader and the
// writer walk. The header variable set (DrawingState::headerVariables) keeps the variables of
// the drawing being read;
// fields without a published name are named by their file offset.
#pragma once
#include <cstdint>

namespace revshift {

struct HeaderVariables {
    double INSBASE[3];
    uint16_t f076;
    double EXTMIN[3];
    double EXTMAX[3];
    double LIMMIN[2];
    double LIMMAX[2];
    double f0C8[4];
    uint16_t SNAPMODE;
    double SNAPUNIT[2];
    double SNAPBASE[2];
    double SNAPANG;
    uint16_t SNAPSTYLE;
    uint16_t SNAPISOPAIR;
    uint16_t GRIDMODE;
    double GRIDUNIT[2];
    uint16_t ORTHOMODE;
    uint16_t REGENMODE;
    uint16_t FILLMODE;
    uint16_t QTEXTMODE;
    uint16_t DRAGMODE;
    double LTSCALE;
    double TEXTSIZE;
    double TRACEWID;
    uint16_t CLAYER;  // index of the current layer
    uint8_t f14C[24];
    uint16_t f164[2];
    uint16_t f168;
    double f16A[4];
    uint16_t f18A[2];
    uint16_t f18E;  // table index, set to 0 by the driver
    uint16_t f190[2];
    uint8_t f194[15];
    double DIMSCALE, DIMASZ, DIMEXO, DIMDLI, DIMEXE, DIMTP, DIMTM, DIMTXT, DIMCEN, DIMTSZ;
    uint8_t DIMTOL, DIMLIM, DIMTIH, DIMTOH, DIMSE1, DIMSE2, DIMTAD;
    uint16_t DIMZIN;
    uint8_t f1FC[45];
    double f229[5];
    uint8_t f251[146];
    uint16_t f2E3;
    uint8_t f2E5;
    double f2E6[2];
    uint8_t f2F6[31];
    uint8_t f315[4];
    uint16_t f319[2];
    uint16_t f31D;  // table index, set to 0 by the driver
    uint32_t f31F[8];
    uint16_t f33F[3];
    uint8_t f345[14];
    double f353;
    uint16_t f35B[2];
    double f35F[2];
    uint16_t USERI1, USERI2, USERI3, USERI4, USERI5;
    double USERR1, USERR2, USERR3, USERR4, USERR5;
    uint8_t f3A1[4];
    uint8_t f3A5[16];
    uint8_t f3B5[16];
    double f3C5[2];
    uint16_t f3D5[4];
    double f3DD[2];
    uint16_t f3ED;  // a 0-or-1 switch
    uint16_t f3F9;
    double UCSORG[3];
    double UCSXDIR[3];
    double UCSYDIR[3];
    double f443[7];
    uint16_t f47B;
    uint8_t f47D;
    uint8_t f47E[32];
    uint8_t f49E;
    uint8_t f49F[32];
    uint8_t f4BF;
    uint8_t f4C0[3];
    double f4C3;
    uint8_t f4CB[32];
    uint8_t f4EB;
    uint16_t HANDLING;
    uint8_t HANDSEED[8];  // most significant byte first
    uint16_t f4F6[5];
    uint16_t f50A[3];
    uint16_t f510;  // table index, set to 0 by the driver
    uint16_t f51C;
    // Release 11 part (AC1009 only), read and not written; offsets for headerLevel >= 160.
    uint16_t f51E[2];
    uint16_t f52C;
    uint8_t f52E[3];
    uint16_t f531[7];
    uint8_t f53F[160];
    double f5DF[10];
    uint16_t f62F[4];
    double f637[13];
    uint16_t f6A9;
    double f6AB[2];
    uint16_t f6BB;  // only when headerLevel > 204
    uint16_t f6BD;
};

struct DrawingState;

// "AC1002" 0 ... "AC1009" 4 (conversion.h), anything else -1.
int classifyVersion(const char (&text)[6]);

// Reads the header from the start of the main stream into the conversion context (version,
// header level, section addresses, the directory entries of every table) and the header
// variable set, as the input's version and header level say. 0 when the version string is
// none of the five.
int readDrawingHeader(DrawingState& d);
// Writes zeros where the AC1006 header goes (0x000..0x51D); writeDrawingHeader fills it.
void reserveDrawingHeader(DrawingState& d);
// Writes the AC1006 header over its reserved place from the set and the output's section
// addresses and table directory; the end of the output becomes the extras start.
void writeDrawingHeader(DrawingState& d);
// Sets CLAYER and the three table-index words to 0 (the driver does this before writing).
void clearTableIndexWords(DrawingState& d);

}  // namespace revshift
