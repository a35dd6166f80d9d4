/*
 * The binary interface between the converter and its plug-ins. Plain C, so a plug-in
 * can be written in C or in any language that can export a C function.
 *
 * A plug-in is a shared object named on the converter's command line:
 *
 *     varareraz movie.swf -dll ./myplugin.so opt1 opt2
 *
 * The converter loads it (a bare file name is looked for in the working directory
 * first), finds the exported function CreateVarArerazPlugin and calls it once with
 * ("VarAreraz_Plugin", 1). The plug-in answers its object, or NULL when it does not
 * serve that interface name and version. The shared object stays loaded until the
 * converter ends; it is never unloaded, so nothing it handed out can dangle.
 *
 * The plug-in object starts with a pointer to its table of functions, in the order
 * below; every function takes the object as its first argument. A plug-in usually embeds
 * ExportPlugin as the first member of its own structure and casts back:
 *
 *     struct MyPlugin { ExportPlugin base; int renamed; };
 *     static const ExportPluginFunctions kMyFunctions = { ... };
 *
 * Calls come from the converter's main thread only, one at a time. Every text is UTF-8
 * and zero-terminated, and is valid only during the call that passes it; copy what you
 * keep. Booleans are ints: zero is false, anything else true. A NULL entry in the
 * table is allowed for every function; the converter then acts as the comment of that
 * entry says for a plug-in that does nothing.
 *
 * Order of the calls:
 *   HandleOption    once per option text after the -dll path, in command-line order,
 *                   right after the plug-in was created;
 *   PrintUsage      when the converter prints its usage text;
 *   Begin           before the first input file; false ends the run silently;
 *   BeginFile       for each input file that loaded, before anything of it is written;
 *   TranslateName   for every image file written (kind 0) and, while the exported movie
 *                   is written, for the URL of every imported movie (kind 1);
 *   TranslateText   while the exported movie is written, for every edit-text field with
 *                   an initial text;
 *   EndFile         after everything of the file was written;
 *   EndRun          after the last file;
 *   Release         when the converter ends (also when no run took place).
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VARARERAZ_PLUGIN_FACTORY "CreateVarArerazPlugin"
#define VARARERAZ_PLUGIN_INTERFACE "VarAreraz_Plugin"
#define VARARERAZ_PLUGIN_VERSION 1

/* Kinds of names given to TranslateName. */
#define VARARERAZ_NAME_IMAGE_FILE 0 /* the path of an image file just written */
#define VARARERAZ_NAME_IMPORT_URL 1 /* the URL of a movie that the movie imports from */

typedef struct PluginNameSink PluginNameSink;
typedef struct ExportPlugin ExportPlugin;

/*
 * Where a plug-in puts a new name or text. The converter makes one sink per call and
 * owns it; the plug-in calls SetText zero or more times during that call, and the text
 * of the last call counts. SetText copies the text; NULL is ignored.
 */
typedef struct PluginNameSinkFunctions
{
    void (*HostReserved)(PluginNameSink* sink); /* the converter's own; never call it */
    void (*SetText)(PluginNameSink* sink, const char* text);
} PluginNameSinkFunctions;

struct PluginNameSink
{
    const PluginNameSinkFunctions* functions;
};

typedef struct ExportPluginFunctions
{
    /* Not called by the converter; may be NULL. */
    void (*Reserved0)(ExportPlugin* plugin);
    void (*Reserved1)(ExportPlugin* plugin);

    /* The converter is done with the object; free it. */
    void (*Release)(ExportPlugin* plugin);

    /* One option text from the command line (the texts after the -dll path are not
       preceded by '-'). Answers whether the plug-in accepted it; the converter goes on
       either way. NULL: every option is refused. */
    int (*HandleOption)(ExportPlugin* plugin, const char* option);

    /* Prints the plug-in's own usage lines on standard output, after the converter's. */
    void (*PrintUsage)(ExportPlugin* plugin);

    /* The run is about to start; false stops it before the first file, without a
       message. NULL: the run goes on. */
    int (*Begin)(ExportPlugin* plugin);

    /* An input file was loaded and is about to be exported; the path as given. */
    void (*BeginFile)(ExportPlugin* plugin, const char* sourcePath);

    /* Everything of the current input file was written. */
    void (*EndFile)(ExportPlugin* plugin);

    /* The last input file was handled. */
    void (*EndRun)(ExportPlugin* plugin);

    /*
     * Offers a name for renaming. Answer true after giving the new name to the sink, or
     * false to keep the name (an answer of true without a text, or with an empty text,
     * also keeps it). The converter prints every rename as "old" -> "new".
     *
     * Kind VARARERAZ_NAME_IMAGE_FILE: `name` is the path of an image file the converter
     * has just written, `extra` the image's export name or NULL. The new text is the file
     * name that the exported movie records for the image, in place of the written file's
     * own name: a file name, not a path, relative to the movie's directory. The converter
     * does not move or rename the file; when the recorded name shall find it, the plug-in
     * moves the file itself, here or later (EndFile or EndRun, for instance).
     *
     * Kind VARARERAZ_NAME_IMPORT_URL: `name` is the URL of a movie that the exported movie
     * imports symbols from, `extra` is NULL. The new text replaces the URL in the exported
     * movie (typically the imported movie's exported name, "lib.swf" -> "lib.qvx").
     *
     * NULL: nothing is renamed.
     */
    int (*TranslateName)(ExportPlugin* plugin, int32_t kind, const char* name, const char* extra,
                         PluginNameSink* sink);

    /*
     * Offers the initial text of an edit-text field of the movie being written, with the
     * field's variable name (empty when it has none). Answer true after giving the
     * replacement text to the sink (an empty text clears the field), or false to keep the
     * text. NULL: no text is replaced.
     */
    int (*TranslateText)(ExportPlugin* plugin, const char* variableName, const char* text, PluginNameSink* sink);
} ExportPluginFunctions;

struct ExportPlugin
{
    const ExportPluginFunctions* functions;
};

/* The type of the factory, as the converter finds it by name. */
typedef ExportPlugin* (*ExportPluginFactory)(const char* interfaceName, int32_t version);

/* Every plug-in defines and exports this function. */
__attribute__((visibility("default"))) ExportPlugin* CreateVarArerazPlugin(const char* interfaceName,
                                                                            int32_t version);

#ifdef __cplusplus
}
#endif
