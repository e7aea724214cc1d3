// Reads the screenshots that `xwd` writes (X Window Dump, version 7, ZPixmap of 24 or 32 bits
// a pixel): enough to ask the colour of a pixel.

const headerFields = 25;

function maskShift(mask) {
  let shift = 0;
  while (mask && !(mask & 1)) {
    mask >>>= 1;
    shift += 1;
  }
  return shift;
}

// The dump as { width, height, rgb(x, y) -> [r, g, b] with 8 bits each }.
export function readXwd(buffer) {
  const field = (i) => buffer.readUInt32BE(i * 4);
  if (field(1) !== 7 || field(2) !== 2) throw new Error("not a version 7 ZPixmap dump");
  const [width, height, byteOrder, bitsPerPixel, bytesPerLine] = [4, 5, 7, 11, 12].map(field);
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) {
    throw new Error(`${bitsPerPixel} bits a pixel are not read here`);
  }
  const masks = [14, 15, 16].map(field);
  const pixels = field(0) + field(19) * 12; // after the header, the window name and the colours
  const bytes = bitsPerPixel / 8;
  const rgb = (x, y) => {
    const at = pixels + y * bytesPerLine + x * bytes;
    const value = byteOrder === 0 ? buffer.readUIntLE(at, bytes) : buffer.readUIntBE(at, bytes);
    return masks.map((mask) => ((value & mask) >>> maskShift(mask)) & 0xff);
  };
  if (field(0) < headerFields * 4) throw new Error("short dump header");
  return { width, height, rgb };
}
