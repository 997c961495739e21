/* libjpeg's fatal-error exit and every guarded call; see jpeg_guard.h. */
#include "codecs/jpeg/jpeg_guard.h"

#include <jerror.h>

/* The cast holds because pub is the first member of vorlix_jpeg_error. The text is formatted
   before the jump, while the message parameters are still those of this error. */
static void guard_error_exit(j_common_ptr cinfo) {
    vorlix_jpeg_error* err = (vorlix_jpeg_error*)cinfo->err;
    /* libjpeg writes at most JMSG_LENGTH_MAX bytes, its terminating NUL among them. */
    err->message[0] = '\0';
    (*cinfo->err->format_message)(cinfo, err->message);
    err->message[JMSG_LENGTH_MAX - 1] = '\0';
    /* Lands in whichever function last called setjmp. That frame must still be running, so each
       guarded function sets the target afresh rather than relying on an earlier call's. */
    longjmp(err->jump, 1);
}

/* Warnings and traces are not errors: a damaged file decodes as far as libjpeg gets. Only
   the end of the data coming early is noted, so that such a picture never replaces its file. */
static void guard_emit_message(j_common_ptr cinfo, int msg_level) {
    /* Warnings carry a negative level and traces zero or more. The flag stays set through later
       warnings until guard_reset clears it. */
    if (msg_level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) ((vorlix_jpeg_error*)cinfo->err)->ended_early = 1;
}

static void guard_output_message(j_common_ptr cinfo) { (void)cinfo; }

/* libjpeg calls this when it starts a new stream, so an early end noted for one picture does not
   carry over to the next. */
static void guard_reset(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
    ((vorlix_jpeg_error*)cinfo->err)->ended_early = 0;
}

/* Standard error manager with fatal errors jumping back here and messages discarded. */
static void vorlix_jpeg_init_error(vorlix_jpeg_error* err) {
    /* Fills every handler with the standard one, so the replacements below have to come after it. */
    jpeg_std_error(&err->pub);
    err->pub.error_exit = guard_error_exit;
    err->pub.emit_message = guard_emit_message;
    err->pub.output_message = guard_output_message;
    err->pub.reset_error_mgr = guard_reset;
    err->ended_early = 0;
    err->message[0] = '\0';
}

/* A macro and not a helper function: setjmp must run in a frame that is still live when the jump
   comes. On a fatal error it returns 0 from the function that uses it. */
#define GUARDED(cinfo, call)                                        \
    do {                                                            \
        vorlix_jpeg_error* err_ = (vorlix_jpeg_error*)(cinfo)->err; \
        if (setjmp(err_->jump)) return 0;                           \
        call;                                                       \
    } while (0)

static int open_decompress(j_decompress_ptr cinfo, vorlix_jpeg_error* err, const unsigned char* data,
                           unsigned long size, int save_markers) {
    /* The error manager has to be in place before the create call, which can itself fail and keeps
       only err and client_data when it clears the struct. */
    vorlix_jpeg_init_error(err);
    cinfo->err = &err->pub;
    if (setjmp(err->jump)) return 0;
    jpeg_create_decompress(cinfo);
    if (save_markers) {
        /* Markers must be asked for before the header is read. A segment holds at most 65533 data
           bytes, so the limit 0xFFFF never cuts one. */
        jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_save_markers(cinfo, JPEG_APP0 + 13, 0xFFFF);
        jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
    }
    /* The source keeps the pointer and copies nothing: data must stay alive and unmoved until
       decompression is over. */
    jpeg_mem_src(cinfo, data, size);
    jpeg_read_header(cinfo, TRUE);
    return 1;
}

int vorlix_jpeg_open_decompress(j_decompress_ptr cinfo, vorlix_jpeg_error* err, const unsigned char* data,
                                unsigned long size) {
    return open_decompress(cinfo, err, data, size, 0);
}

int vorlix_jpeg_has_multiple_scans(j_decompress_ptr cinfo, int* result) {
    GUARDED(cinfo, *result = jpeg_has_multiple_scans(cinfo) ? 1 : 0);
    return 1;
}

int vorlix_jpeg_calc_output_dimensions(j_decompress_ptr cinfo) {
    GUARDED(cinfo, jpeg_calc_output_dimensions(cinfo));
    return 1;
}

int vorlix_jpeg_start_decompress(j_decompress_ptr cinfo) {
    GUARDED(cinfo, jpeg_start_decompress(cinfo));
    return 1;
}

int vorlix_jpeg_read_rows(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* got) {
    vorlix_jpeg_error* err = (vorlix_jpeg_error*)cinfo->err;
    /* volatile: read after a longjmp */
    volatile JDIMENSION done = 0;
    *got = 0;
    /* An error after 9 of 16 rows lands here with done at 9, so the caller still learns how many
       rows are good although the result is 0. */
    if (setjmp(err->jump)) {
        *got = done;
        return 0;
    }
    /* libjpeg may hand over fewer rows than asked, hence the loop. With a height of 100 and 96
       rows read, a request for 16 gives 4 and still returns 1. */
    while (done < count && cinfo->output_scanline < cinfo->output_height) {
        JDIMENSION n = jpeg_read_scanlines(cinfo, rows + done, count - done);
        /* The memory source never suspends; no progress means the picture is complete. */
        if (n == 0) break;
        done += n;
    }
    *got = done;
    return 1;
}

/* libjpeg treats finishing before the last row has been read as a fatal error, which gives 0 here. */
int vorlix_jpeg_finish_decompress(j_decompress_ptr cinfo) {
    GUARDED(cinfo, jpeg_finish_decompress(cinfo));
    return 1;
}

static void dest_init(j_compress_ptr cinfo) {
    vorlix_jpeg_destination* d = (vorlix_jpeg_destination*)cinfo->dest;
    size_t size = 0;
    unsigned char* buffer = d->grow(d->context, 0, &size);
    /* ERREXIT1 does not return: it goes through guard_error_exit to the guarded call in progress. */
    if (buffer == NULL || size == 0) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    d->size = size;
    d->used = 0;
    d->pub.next_output_byte = buffer;
    d->pub.free_in_buffer = size;
}

/* The buffer may move when it grows, so the write position is set anew. With 4096 bytes full and a
   new size of 8192, writing goes on at offset 4096 with 4096 free. */
static boolean dest_empty(j_compress_ptr cinfo) {
    vorlix_jpeg_destination* d = (vorlix_jpeg_destination*)cinfo->dest;
    /* libjpeg calls this with the whole buffer full */
    size_t used = d->size;
    size_t size = 0;
    unsigned char* buffer = d->grow(d->context, used, &size);
    if (buffer == NULL || size <= used) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    d->size = size;
    d->pub.next_output_byte = buffer + used;
    d->pub.free_in_buffer = size - used;
    return TRUE;
}

static void dest_term(j_compress_ptr cinfo) {
    vorlix_jpeg_destination* d = (vorlix_jpeg_destination*)cinfo->dest;
    /* With a size of 8192 and 1000 bytes free, used becomes 7192. */
    d->used = d->size - d->pub.free_in_buffer;
}

int vorlix_jpeg_open_compress(j_compress_ptr cinfo, vorlix_jpeg_error* err, vorlix_jpeg_destination* dest,
                              vorlix_jpeg_grow_fn grow, void* context) {
    vorlix_jpeg_init_error(err);
    cinfo->err = &err->pub;
    if (setjmp(err->jump)) return 0;
    jpeg_create_compress(cinfo);
    dest->pub.init_destination = dest_init;
    dest->pub.empty_output_buffer = dest_empty;
    dest->pub.term_destination = dest_term;
    dest->grow = grow;
    dest->context = context;
    dest->size = 0;
    dest->used = 0;
    /* Set after the create call, which clears the struct. dest must outlive the compressor's use
       of it. */
    cinfo->dest = &dest->pub;
    return 1;
}

int vorlix_jpeg_set_parameters(j_compress_ptr cinfo, int quality, int gray, int progressive, int luma_h, int luma_v) {
    vorlix_jpeg_error* err = (vorlix_jpeg_error*)cinfo->err;
    if (setjmp(err->jump)) return 0;
    /* Resets the parameters, sampling and colour space included, so every choice below has to
       follow it. */
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, quality, TRUE);
    /* Huffman tables made for each file: a second pass over the coefficients, lossless,
       and files some 5 % smaller than with the standard's tables. */
    cinfo->optimize_coding = TRUE;
    if (gray) jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
    /* Luma 2 x 1 against chroma 1 x 1 stores the chroma at half width and full height. */
    if (!gray && cinfo->num_components == 3 && luma_h > 0 && luma_v > 0) {
        cinfo->comp_info[0].h_samp_factor = luma_h;
        cinfo->comp_info[0].v_samp_factor = luma_v;
        cinfo->comp_info[1].h_samp_factor = cinfo->comp_info[1].v_samp_factor = 1;
        cinfo->comp_info[2].h_samp_factor = cinfo->comp_info[2].v_samp_factor = 1;
    }
    /* The scan script is built from the component count and colour space, so this comes after the
       gray choice. */
    if (progressive) jpeg_simple_progression(cinfo);
    return 1;
}

int vorlix_jpeg_start_compress(j_compress_ptr cinfo) {
    GUARDED(cinfo, jpeg_start_compress(cinfo, TRUE));
    return 1;
}

int vorlix_jpeg_write_rows(j_compress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count) {
    vorlix_jpeg_error* err = (vorlix_jpeg_error*)cinfo->err;
    /* Not read after a longjmp; volatile keeps -Wclobbered quiet. */
    volatile JDIMENSION done = 0;
    if (setjmp(err->jump)) return 0;
    while (done < count) {
        JDIMENSION n = jpeg_write_scanlines(cinfo, rows + done, count - done);
        if (n == 0) break;
        done += n;
    }
    return 1;
}

/* With optimized Huffman tables the coded data is written here, so the buffer can still grow and
   fail at this point. dest_term runs inside this call, and used is valid only once it has returned
   1. */
int vorlix_jpeg_finish_compress(j_compress_ptr cinfo) {
    GUARDED(cinfo, jpeg_finish_compress(cinfo));
    return 1;
}

int vorlix_jpeg_open_decompress_saving_markers(j_decompress_ptr cinfo, vorlix_jpeg_error* err,
                                               const unsigned char* data, unsigned long size) {
    return open_decompress(cinfo, err, data, size, 1);
}

/* libjpeg raises a fatal error for more than 65533 bytes of data. */
int vorlix_jpeg_write_marker(j_compress_ptr cinfo, int marker, const unsigned char* data, unsigned int size) {
    GUARDED(cinfo, jpeg_write_marker(cinfo, marker, data, size));
    return 1;
}
