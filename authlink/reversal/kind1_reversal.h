// The kind-1 reversal: the server port's parity picks the message form, the
// request's two-letter code (request 2..3, compared byte for byte, case
// included) the row of that form's table, and the row gives the reversal
// code and the layout, a list of request and reply pieces (the tables in
// kind1_reversal.cpp). p is the position after the request's first FS;
// request[4..p-1] stands unchanged at the same positions.
//
//   even port  SA SI DA ba bi A1..E1
//              '2', STX (A1..E1: request byte 1), code, request[4..p-1],
//              the pieces, ETX and a CRC-16 check value (high byte first)
//              over everything after STX through ETX; R is reply[15..20]
//   odd port   CA (long form when the first ETX is at 299), DA, ba bi b0 b4
//              la li MA pa ya ha (code pair)
//              request[0..1], code, request[4..p-1], the pieces, ETX, CR;
//              R is reply[28..33]
//   bq         request[0..1], "bs", request[4..104], reply[71..79],
//              reply[147..158], R, then request[105..] to the end of its text,
//              at most 142 bytes; no ETX or CR of its own
//
// The request and reply are the 2049-byte buffers of the transaction, out
// the 2049-byte reversal buffer. Returns the reversal's length, or 0 with out
// untouched when the code has no row in the port's form or the input lacks
// what the layout reads:
//   - every layout but bq: the request's first FS does not lie after
//     position 3;
//   - the reply has fewer FS than the field sought (6, or 18 for A1..E1);
//   - A1..E1: the request has no second FS, or q (the position after it) is
//     less than p + 16 (with q = p + 16 the piece request[p+38..q+21] is
//     empty);
//   - bi: the request's first ETX is missing or lies at or before p + 16;
//   - bq: the request text is shorter than 105 bytes or the reply text
//     shorter than 159 (texts end at their first zero byte);
//   - a piece would run past the 2049-byte request or reply, or the reversal
//     past the 1024-byte working text (the even form's counts from STX);
//   - even port: the check value cannot end on the reversal's ETX because a
//     zero byte comes first (the request or reply text ends inside a piece).
// Fixed-width pieces are taken as they stand in the buffers, zero bytes
// included. In the even form an ETX inside a piece ends the reversal there,
// as it ends the check. The driver sends a 0 as an empty message.
#ifndef AUTHLINK_REVERSAL_KIND1_REVERSAL_H
#define AUTHLINK_REVERSAL_KIND1_REVERSAL_H

namespace authlink {

int BuildKind1Reversal(unsigned char* out, const unsigned char* request,
                       const unsigned char* reply, int server_port);

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR)
// over text[1..], stopping after the first ETX or before a zero byte, at the
// latest at the end of the buffer. Writes the check value high byte first
// right after the last byte covered, then a zero byte. Returns the length of
// the text through the second check byte, or 0 (nothing written) when the
// three bytes do not fit in `size`.
int AppendCrc16(unsigned char* text, int size);

}  // namespace authlink

#endif
