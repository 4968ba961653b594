// Writes a 16-colour PCX image of the given size with runs of random length and colour.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

// Fills each scan line with random colour runs, splits it into four bit planes and run-length
// encodes them behind a 128-byte header, one line at a time.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_pcx_generator WIDTH HEIGHT OUT.pcx\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    std::FILE* out = std::fopen(argv[3], "wb");
    // Width 16001 gives a maximum x of 16000, the largest getpcx accepts.
    if (!out || width < 1 || width > 16001 || height < 1) {
        std::fprintf(stderr, "bench_pcx_generator: cannot write %s\n", argv[3]);
        return 1;
    }
    // Bytes per plane line, rounded up to an even count: width 17 gives 4.
    const int bpl = (width + 15) / 16 * 2;
    unsigned char header[128] = {10, 5, 1, 1};
    auto word = [&header](int at, int v) {
        header[at] = static_cast<unsigned char>(v & 0xFF);
        header[at + 1] = static_cast<unsigned char>(v >> 8 & 0xFF);
    };
    word(8, width - 1);
    word(10, height - 1);
    header[65] = 4;
    word(66, bpl);
    std::fwrite(header, 1, sizeof header, out);

    // The fixed seed makes equal sizes yield identical files.
    std::mt19937 random(12345);
    std::vector<int> pixel(static_cast<std::size_t>(width));
    std::vector<unsigned char> raw(static_cast<std::size_t>(4 * bpl));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            const int len = 1 + static_cast<int>(random() % 40);
            const int value = static_cast<int>(random() % 16);
            for (int i = 0; i < len && x < width; ++i) pixel[x++] = value;
        }
        std::fill(raw.begin(), raw.end(), 0);
        // Plane 0 takes the colour's highest bit, so colour 10 sets planes 0 and 2.
        for (int m = 0; m < 4; ++m)
            for (int x = 0; x < width; ++x)
                if (pixel[x] & (8 >> m)) raw[m * bpl + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        // Runs may cross planes but not scan lines; the count has six bits, hence 63.
        for (std::size_t i = 0; i < raw.size();) {
            std::size_t n = 1;
            while (i + n < raw.size() && raw[i + n] == raw[i] && n < 63) ++n;
            // A lone byte from 0xC0 up would read as a count, so 0xC5 becomes C1 C5.
            if (n > 1 || raw[i] >= 0xC0) std::fputc(static_cast<int>(0xC0 + n), out);
            std::fputc(raw[i], out);
            i += n;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
