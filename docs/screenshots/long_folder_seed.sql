-- One folder whose name needs more lines than the delete confirmation usually has.
INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position, protocol, security_protocol, ip, username)
VALUES (1, 'Customer environments of the north-western region, including the staging and disaster-recovery sites that were migrated last spring from the old datacentre', 1, 0, 0, -1, 1, 'RDP', 'Auto', '', '');
