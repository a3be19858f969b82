/*
 * Prepares a run folder for the program under test. The constructor writes a network.ini that
 * routes connections through the shared sandbox and, when asked, an options.ini. writeOptions can
 * be called again later to change the save layout. writeItemList writes a list of items to a file
 * in the folder and returns its path. All files use CR LF line ends, and their Chinese text is
 * encoded with gbk.
 */
#include "support/run_directory.h"

#include "support/sandbox_environment.h"
#include "support/test_text.h"

namespace mirabex::testing {

RunDirectory::RunDirectory(SavedOptions options) {
  std::filesystem::create_directories(optionsFolder());
  // connect_to and https_connect_to take the shared sandbox's addresses, and ca_file takes its
  // authority file.
  writeBytes(optionsFolder() / "network.ini",
             "[hosts]\r\ngateway=http://gw.api.taobao.com\r\nkey_pool=http://"
             "config.sandbox.test\r\n[route]\r\nconnect_to=" +
                 sharedSandbox().address() + "\r\nhttps_connect_to=" + sharedSandbox().httpsAddress() +
                 "\r\nca_file=" + sandboxAuthorityFile() + "\r\n");
  if (options == SavedOptions::Written) writeOptions();
}

void RunDirectory::writeOptions(int layout) const {
  // The layout argument becomes the type value of the [SAVE] section; the other options are fixed.
  writeBytes(optionsFolder() / "options.ini",
             gbk("[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\n[PR_INFO]\r\np_type=假\r\nn_type=假\r\n"
                 "price=100\r\nprice_num=0\r\nnum=100\r\n[SAVE]\r\ntype=" +
                 std::to_string(layout) + "\r\n"));
}

std::filesystem::path RunDirectory::writeItemList(const std::vector<std::string>& itemIds,
                                                  const std::string& name) const {
  std::string text;
  for (const std::string& id : itemIds) {
    // Each line has four fields separated by "||": a gbk-encoded prefix plus the id, the id, the
    // price 1.00, and an item link that carries the id.
    text += gbk("宝贝") + id + "||" + id + "||1.00||http://item.taobao.com/item.htm?id=" + id + "\r\n";
  }
  // Written under path() and returned so the caller can hand the file to the program.
  const std::filesystem::path list = path() / name;
  writeBytes(list, text);
  return list;
}

}  // namespace mirabex::testing
