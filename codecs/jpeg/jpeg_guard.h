#pragma once
/* The only place libjpeg's fatal errors land. libjpeg reports a fatal error by calling
   error_exit, which must not return; unwinding C++ frames with longjmp would skip their
   destructors, and throwing through libjpeg's C frames is not safe either. So every
   libjpeg call that can fail goes through one of these C functions: each sets the jump
   target, makes the call and returns 1, or 0 after a fatal error with the message code
   left in err->pub.msg_code and libjpeg's own words for it in err->message. Only C frames
   lie between the setjmp and the longjmp. */
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>

#include <jpeglib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vorlix_jpeg_error {
    struct jpeg_error_mgr pub;
    jmp_buf jump;
    /* Set by libjpeg's premature-end warning: the data ended before the picture did and
       the rest is libjpeg's fill. */
    int ended_early;
    /* libjpeg's text of the fatal error ("Not a JPEG file: starts with 0x89 0x50"). */
    char message[JMSG_LENGTH_MAX];
} vorlix_jpeg_error;

/* Grows the caller's output buffer: given the bytes written so far, returns the buffer
   (at least one byte longer than used) and its new size, or NULL when no memory is left.
   Must not throw. */
typedef unsigned char* (*vorlix_jpeg_grow_fn)(void* context, size_t used, size_t* size);

typedef struct vorlix_jpeg_destination {
    struct jpeg_destination_mgr pub;
    vorlix_jpeg_grow_fn grow;
    void* context;
    size_t size;
    size_t used; /* set when compression finishes */
} vorlix_jpeg_destination;

/* Creates the decompressor over data and reads the header, requiring an image. */
int vorlix_jpeg_open_decompress(j_decompress_ptr cinfo, vorlix_jpeg_error* err, const unsigned char* data,
                                unsigned long size);
int vorlix_jpeg_has_multiple_scans(j_decompress_ptr cinfo, int* result);
int vorlix_jpeg_calc_output_dimensions(j_decompress_ptr cinfo);
int vorlix_jpeg_start_decompress(j_decompress_ptr cinfo);
/* Reads count scanlines into rows; *got tells how many arrived. */
int vorlix_jpeg_read_rows(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* got);
int vorlix_jpeg_finish_decompress(j_decompress_ptr cinfo);

/* Creates the compressor writing through dest. */
int vorlix_jpeg_open_compress(j_compress_ptr cinfo, vorlix_jpeg_error* err, vorlix_jpeg_destination* dest,
                              vorlix_jpeg_grow_fn grow, void* context);
/* Defaults, quality with baseline tables, then gray and progression when asked, and for a
   colour picture the luma's sampling factors luma_h x luma_v against the chroma's 1 x 1
   (0: libjpeg's own, 2 x 2); the input size and colour space must be set before. */
int vorlix_jpeg_set_parameters(j_compress_ptr cinfo, int quality, int gray, int progressive, int luma_h, int luma_v);
int vorlix_jpeg_start_compress(j_compress_ptr cinfo);
int vorlix_jpeg_write_rows(j_compress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count);
int vorlix_jpeg_finish_compress(j_compress_ptr cinfo);

/* As vorlix_jpeg_open_decompress, keeping the APP1, APP2, APP13 and COM markers of the
   header (each whole) in cinfo->marker_list. */
int vorlix_jpeg_open_decompress_saving_markers(j_decompress_ptr cinfo, vorlix_jpeg_error* err,
                                               const unsigned char* data, unsigned long size);
/* Writes one marker segment; between start_compress and the first row. */
int vorlix_jpeg_write_marker(j_compress_ptr cinfo, int marker, const unsigned char* data, unsigned int size);

#ifdef __cplusplus
}
#endif
